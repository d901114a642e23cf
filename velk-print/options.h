// SPDX-License-Identifier: MIT
// velk-print's options: what the command line, the settings files and
// VELK_PRINT ask for, read in that order of weight (the command line wins).
#pragma once
#include <string>
#include <vector>

#include "highlight.h"
#include "papers.h"
#include "shape.h"

enum class Sides { Printer, One, Long, Short };  ///< Printer: as the printer does by default
enum class Wrap { Char, Word, Off };
enum class Format { ByName, PostScript, Pdf };  ///< ByName: PDF for a name in .pdf

struct Options {
  std::string printer;                    ///< -d: the queue; empty: lp's default
  std::string output;                     ///< -o: a file, "-"; empty: the printer
  Format format = Format::ByName;         ///< --format
  bool has_paper = false;                 ///< --paper given
  Paper paper = {};                       ///< --paper
  bool landscape = false;                 ///< -r
  long up = 1;                            ///< --up: pages on a sheet, 1, 2, 4 or 8
  long columns = 80;                      ///< --columns, or --grid's first number
  long rows = 0;                          ///< --lines, or --grid's second number; 0: as many as fit
  bool columns_given = false;             ///< --columns or --grid given
  double size = 0;                        ///< --size, points; 0: what the columns give
  double margins[4] = {-1, -1, -1, -1};   ///< --margins: left, right, top, bottom; < 0: default
  std::string font = "Courier";           ///< --font
  long tab = 8;                           ///< --tab, in columns
  Wrap wrap = Wrap::Char;                 ///< --wrap, --no-wrap
  Direction direction = Direction::Auto;  ///< --direction
  bool header = true;                     ///< not --no-header
  bool named = false;                     ///< --header given
  std::string header_text;                ///< --header
  std::string title;                      ///< --title: the job's name, and the header's
  std::string footer;                     ///< --footer: a line at each page's foot
  bool line_numbers = false;              ///< -n
  std::vector<long> pages;                ///< --pages, as pairs of first and last; empty: all
  std::string encoding = "utf-8";  ///< --encoding: utf-8 (stray bytes guessed), auto, or iconv's
  std::string language;            ///< --lang; empty: the locale's
  bool passages = false;           ///< --passages
  bool raw = false;                ///< --raw
  Highlighting highlighting;       ///< --highlight, --no-highlight, --style
  long copies = 1;                 ///< --copies
  Sides sides = Sides::Printer;    ///< --sides
  std::vector<std::string> lp_options;  ///< --lp-option NAME=VALUE, for lp's -o
  std::vector<std::string> files;       ///< none: standard input
};

enum class Parsed { Run, Done, Refused, Failed };

/// The options of /etc/velk-print.conf, then $XDG_CONFIG_HOME/velk-print.conf
/// (else ~/.config/velk-print.conf), then VELK_PRINT, then the command
/// line.  Done: --help or --version was shown; Refused: a message on
/// stderr names the option (and the file and line it came from).
Parsed ReadOptions(int argc, char** argv, Options& options);

/// Whether the encoding is UTF-8 (by any of its names) or Latin-1.
bool IsUtf8(const std::string& encoding);
bool IsLatin1(const std::string& encoding);
