// SPDX-License-Identifier: MIT
// What a terminal shows of a text, as velk's input: the escape sequences,
// backspaces and carriage returns that programs write for a terminal are
// read as a terminal reads them (the DEC parser's states), and what it
// would show comes out as text, with a passage for the terminal prologue
// around each run of cells that is bold, coloured, underlined or linked.
// Overstrike (X\bX bold, _\bX underlined) as a terminal's pager shows it; a
// line rewritten by \r, or by a move up and an erase (a progress display
// of several lines), as the terminal finally showed it.  Text with none of
// these bytes goes through as it is.  It streams: a screen of the last
// kScreenRows lines is held (each of at most kMostCells cells), never a
// file; what scrolls off the screen is printed and fixed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

/// How a cell is drawn: the SGR state of the terminal when it was written.
struct CellStyle {
  std::int32_t fg = -1;  ///< -1 the default, 0-255 the palette, 0x1000000 + RRGGBB direct
  std::int32_t bg = -1;
  std::uint32_t attrs = 0;  ///< kBold ... below
  std::uint32_t link = 0;   ///< the OSC 8 link it is part of; 0: none
  bool operator==(const CellStyle& other) const {
    return fg == other.fg && bg == other.bg && attrs == other.attrs && link == other.link;
  }
  bool operator!=(const CellStyle& other) const { return !(*this == other); }
};

/// The attributes as the terminal prologue reads them; conceal and blink
/// are velk-print's own (concealed cells print as spaces, blink as nothing).
enum : std::uint32_t {
  kBold = 1,
  kFaint = 2,
  kItalic = 4,
  kUnderline = 8,
  kReverse = 16,
  kStrike = 32,
  kConceal = 256,
};

struct TerminalText {
  // What it was asked.
  bool utf8 = true;       ///< UTF-8 text; else each byte a character (Latin-1)
  bool passages = false;  ///< a file's 0x1E passages are copied whole; else 0x1E prints
  bool raw = false;       ///< every control byte as a visible symbol instead
  long tab = 8;           ///< tab stops, in cells

  // The parser.
  int state = 0;                          ///< the DEC parser's state
  std::vector<std::uint32_t> parameters;  ///< of the sequence being read, bounded
  std::vector<bool> sub;                  ///< whether each was joined by ':' to the one before
  bool private_marker = false;            ///< a CSI with ? < = > or an intermediate
  std::string osc;                        ///< the OSC string being read, bounded
  bool in_passage = false;                ///< inside a passage of the file's own
  std::string held;       ///< the start of a line of text alone, which the block's end cut
  bool stepping = false;  ///< the line is read by the parser to its end, however it is cut
  char pending[4] = {};   ///< a UTF-8 sequence that the block's end cut
  int pending_length = 0;
  int pending_need = 0;

  // The screen: the cursor's row, and the rows above and below it.
  struct Cell {
    std::uint32_t at = 0;      ///< its text, in its row's bytes
    std::uint16_t length = 0;  ///< 0: never written (a space)
    std::uint8_t width = 1;    ///< 2: a wide character, whose second cell follows with width 0
    CellStyle style;
  };
  struct Row {
    std::string text;  ///< a line of text alone as it came, its end with it; else empty: cells
    std::vector<Cell> cells;
    std::string bytes;                                        ///< the cells' texts
    std::vector<std::pair<std::uint32_t, std::string>> uris;  ///< of the links in it
    char end = 0;                                             ///< its line end; 0: none yet
  };
  Row row;                ///< the cursor's: always cells
  std::deque<Row> above;  ///< oldest first, at most kScreenRows once a line has ended
  std::deque<Row> below;  ///< nearest first: the rows a move up left
  Row spare;              ///< emptied, its room kept for the next new row
  std::size_t cursor = 0;
  std::size_t struck_to = 0;  ///< the cells before it were backed over: a write overstrikes
  CellStyle style;            ///< the terminal's current one
  std::uint32_t links = 0;    ///< OSC 8 links seen
  std::string link_uri;       ///< the open link's

  // What velk has been given of the line.
  enum class Literal { Closed, Empty, Open } literal = Literal::Closed;
};

/// A line of more cells goes out in parts (a \r then goes back to the part's start).
inline constexpr std::size_t kMostCells = 16384;
/// The rows a move up can reach: a progress display of many lines, and the
/// lines written just before it.
inline constexpr std::size_t kScreenRows = 100;
/// The links that one row keeps; a cell of any other prints as its text.
inline constexpr std::size_t kMostRowLinks = 256;
/// The most of a line that waits for its end to be judged whole.
inline constexpr std::size_t kMostHeld = std::size_t{1} << 20;

/// How much of the block, from its start, goes to velk as it is: its
/// lines of text alone (none that a line before them leaves styled), but
/// the last kScreenRows of them, which the screen keeps.  What the screen
/// held before them goes first, onto out.  TranslateTerminal then takes
/// the rest.
std::size_t QuietLines(TerminalText& text, std::string_view block, std::string& out);

/// One block of a file, as velk's input, onto out.
void TranslateTerminal(TerminalText& text, std::string_view block, std::string& out);

/// The file's end: its last line, if it has no line end.
void EndTerminal(TerminalText& text, std::string& out);
