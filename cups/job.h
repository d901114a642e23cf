// SPDX-License-Identifier: MIT
// What velktopdf makes of a print job: the paper, velk's settings from the
// job's text options, and the prologue for its charset.  Pure functions of
// their arguments, so that the tests can hold them against tables.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <string>
#include <string_view>
#include <vector>

/// A page size in points.
struct Paper {
  int width = 0;
  int height = 0;
};

/// US letter: where nothing else names a paper.
inline constexpr Paper kLetter = {612, 792};

/// The size a paper name stands for: a size of the queue's PPD, then a PWG
/// name (iso_a4_210x297mm), a legacy IPP name (iso-a4), a PPD name (A4,
/// Letter, Custom.4x6in, Custom.288x432 in points, Custom.100x150mm) in any
/// case.  Width and height 0 where the name is none of these, or where the
/// size is smaller than kSmallestPaper or larger than kLargestPaper.
Paper PaperForName(std::string_view name, ppd_file_t* ppd);

inline constexpr int kSmallestPaper = 36;    // half an inch
inline constexpr int kLargestPaper = 14400;  // 200 inches, the largest a PDF page can be

/// The paper of a job: its PageSize, else each part of its media (a list
/// such as "a4,tray1"), else the queue's default, else the system's
/// (system_paper: the first word of /etc/papersize, or empty), else letter.
Paper ChoosePaper(int num_options, cups_option_t* options, ppd_file_t* ppd,
                  std::string_view system_paper);

/// velk's settings for a job, and what the filter says of them.
struct JobSettings {
  std::vector<std::string> arguments;  ///< velk's command line, without velk itself
  std::vector<std::string> warnings;   ///< an option value ignored, and why
  std::string error;                   ///< why the job cannot be printed; empty if it can
  bool wrap = true;     ///< long lines go on on the next line (the wrap prologue); wrap=false: cut
  bool header = false;  ///< prettyprint: the header prologue, with the job's title
  long tab = 8;         ///< velk-tab: tab stops, in columns
  long columns =
      0;  ///< the cells a line holds (the wrap's right limit is as far in as the left margin)
  std::string highlight;  ///< velk-highlight: the source code's language (as highlight names it)
  bool raw = false;       ///< velk-raw: control bytes as symbols, not as a terminal shows them
};

/// Maps the job's text options (cpi, lpi, page-left, page-top, page-bottom,
/// landscape, orientation-requested, velk-font, velk-tab, wrap, prettyprint,
/// velk-raw, velk-highlight) on that paper to
/// velk's settings.  A value that does not pass its check is ignored with a
/// warning.  On a paper too small for the margins they shrink in proportion,
/// so that the first line stays on the page and above the bottom limit.
JobSettings MapOptions(int num_options, cups_option_t* options, Paper paper);

/// The prologue for a job's CHARSET, matched as IANA names are (case and
/// punctuation aside): "latin1" for ISO 8859-1 and its aliases, "utf8" for
/// UTF-8, US-ASCII, and every charset not known (known is then false).
const char* PrologueForCharset(std::string_view charset, bool& known);

/// The text with every control character replaced by "?", so that it can
/// stand in a log line: a job's values never make a line of their own; and
/// every byte that is no part of valid UTF-8 written as \xHH, so that the
/// log holds text.  At most 1000 bytes of it, then "...".
std::string Printable(std::string_view text);
