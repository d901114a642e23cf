// SPDX-License-Identifier: MIT
// The shaping step: the lines that hold a script written right to left, or
// one whose letters join, reorder or stack (Arabic, Hebrew, the Indic and
// Southeast Asian scripts), are put in the order of the Unicode bidi
// algorithm (FriBidi) and shaped (HarfBuzz) in a font of the system that
// has their characters (fontconfig), and go to the utf8 prologue as its
// VelkShape passages, each after its own text: velk's literal keeps the
// file's characters, the passage says where each is drawn and with which
// glyphs, whose outlines go into the document once.  Each run of one
// script and direction takes the cells that a terminal gives its
// characters.  On a line of a terminal's styles (the terminal step's
// passages) each styled run is shaped whole and drawn by the show that
// takes it, in its style.  A line made of fields (split by tabs, runs of two spaces
// or more, "|" and box drawing) keeps them where the file has them, each
// ordered within its own cells.  Every other line goes through as it is.
#pragma once

#include <memory>
#include <string>
#include <string_view>

/// Where a line's text starts when it reads right to left or left to
/// right: its own first strong character's direction (the Unicode rule),
/// or one for every line.
enum class Direction { Auto, Ltr, Rtl };

struct ShapeSettings {
  Direction direction = Direction::Auto;
  long columns = 0;      ///< cells that a line holds, where lines wrap; 0: they do not
  bool words = false;    ///< lines wrap at words
  long tab = 8;          ///< the tabs' columns
  std::string language;  ///< a tag or a locale's name (fa_IR.UTF-8): the forms of its letters
};

/// The step's state for a document: the fonts found, the glyphs and
/// outlines the document holds so far, the line being gathered.
struct Shaping {
  explicit Shaping(const ShapeSettings& settings);
  ~Shaping();
  Shaping(const Shaping&) = delete;
  Shaping& operator=(const Shaping&) = delete;
  struct Fonts;
  ShapeSettings settings;
  std::unique_ptr<Fonts> fonts;
  std::string line;         ///< the line so far, where a block ended inside it
  bool long_line = false;   ///< it grew past the longest one shaped: it goes as it is
  bool in_passage = false;  ///< inside a passage
};

/// A block of velk's input, lines shaped where they need it, to out.
void ShapeText(Shaping& shaping, std::string_view text, std::string& out);

/// The end of a file: a last line without a line end, to out.
void EndShaping(Shaping& shaping, std::string& out);
