// SPDX-License-Identifier: MIT
// The page count: a file's pages, told from velk's input for it as the
// prologues lay it out (velk's lines and pages, the wrap's cuts, the cells
// of utf8's tables, the shaped runs' cells), so that "Page N of M" needs no
// first run of the interpreter.  Where the count cannot be sure (a passage
// of the file's own, a font whose cell it does not know, a line past what
// it follows), it says so, and the interpreter counts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The cells of each character, as utf8's tables "wide" and "zero" give them.
struct CellTable {
  std::vector<std::uint32_t> zero, wide;  ///< first and last of each range
};

/// What the layout gives the count.
struct PageRules {
  long rows = 0;       ///< lines a page
  double limit = 0;    ///< cells from the left margin to the wrap's right limit
  long tab = 8;        ///< cells of a tab stop
  bool wrap = false;   ///< the wrap prologue cuts long lines
  bool words = false;  ///< at words
  bool utf8 = true;    ///< the utf8 prologue reads the text (else latin1: a byte a cell)
  bool sure = true;    ///< the layout is one the count follows (else: not known)
  CellTable cells;
};

/// The tables read from the utf8 prologue's text (the head holds it);
/// false where it has none.
bool ReadCellTable(std::string_view prologue, CellTable& table);

/// One file's count, fed velk's input for it.
struct PageCount {
  PageRules rules;
  bool known = true;  ///< false once something came that the count does not follow
  long pages = 1;
  long row = 0;  ///< lines down the page
  long col = 0;  ///< cells from the left margin
  bool in_passage = false;
  std::string passage;  ///< the passage being read
  std::string piece;    ///< the bytes of the string being read
  // the wrap's record of its last show: where it ended and its last character
  double last_x = -1e30;
  char last_c = ' ';
  bool last_x_known = true;
  // VelkShapeNext's cells and "more" for the next string shown; -1: none
  long next_cells = -1, next_more = 0;
  bool string_open = false;  ///< velk has a literal open (text since the line's start or a tab)
};

/// Count the bytes (any split of velk's input into blocks).
void CountText(PageCount& count, std::string_view bytes);
/// The file's pages; 0 where the count is not known.
long CountedPages(PageCount& count);
