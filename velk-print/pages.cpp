// SPDX-License-Identifier: MIT
// The page count (pages.h).  Each rule below is the prologue's that it
// names, in cells: a monospaced font's advances are whole cells, the right
// limit a fixed number of them from the left margin.
#include "pages.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The passages of velk-print's own that change nothing on the line.
constexpr std::string_view kQuietPassages[] = {"VelkLineNumber",   "VelkHeaderFile",
                                               "VelkHeaderPages",  "VelkPagesRestart",
                                               "VelkShapeOutline", "VelkShapeGlyph"};
constexpr std::string_view kShapeEnd = " VelkShape (";
constexpr std::string_view kShapeNext = "VelkShapeNext";
/// A string velk's literal limit splits (a line that long is not followed).
constexpr std::size_t kLongestString = 60000;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

/// The ranges of a table "/name [ ... ]" of the prologue: every 16#XXXX in it.
bool ReadRanges(std::string_view prologue, std::string_view name, std::vector<std::uint32_t>& out) {
  const std::size_t start = prologue.find(name);
  if (start == std::string_view::npos) return false;
  const std::size_t end = prologue.find("] rows def", start);
  if (end == std::string_view::npos) return false;
  for (std::size_t at = prologue.find("16#", start); at < end; at = prologue.find("16#", at)) {
    at += 3;
    out.push_back(static_cast<std::uint32_t>(std::strtoul(prologue.data() + at, nullptr, 16)));
  }
  return !out.empty() && out.size() % 2 == 0;
}

bool InRanges(const std::vector<std::uint32_t>& ranges, std::uint32_t cp) {
  // the first range whose last code point is cp or after it
  std::size_t lo = 0;
  std::size_t hi = ranges.size() / 2;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (ranges[2 * mid + 1] < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < ranges.size() / 2 && ranges[2 * lo] <= cp;
}

/// utf8's searchcolumns.
int Cells(const CellTable& table, std::uint32_t cp) {
  if (cp < 0x300) return 1;
  if (InRanges(table.zero, cp)) return 0;
  return InRanges(table.wide, cp) ? 2 : 1;
}

void Unknown(PageCount& count) {
  count.known = false;
  count.piece = std::string();  // (nothing more is counted)
}

/// A new page: velk's, whose restore undoes the wrap's record of its last show.
void NewPage(PageCount& count) {
  ++count.pages;
  count.row = 0;
  count.last_x = -1e30;
  count.last_c = ' ';
  count.last_x_known = true;
}

/// velk's newline (and the wrap's VelkWrapBreak, which keeps the record).
void NextLine(PageCount& count, bool restores = true) {
  count.col = 0;
  if (++count.row < count.rules.rows) return;
  if (restores) {
    NewPage(count);
  } else {
    ++count.pages;
    count.row = 0;
  }
}

void Break(PageCount& count) {
  NextLine(count, false);
}

/// Whether that many more cells fit on the line (the wrap's VelkWrapFits).
bool Fits(const PageCount& count, double cells) {
  return static_cast<double>(count.col) + cells <= count.rules.limit;
}

/// Of a string's first characters, how many fit in room cells (fitting).
std::size_t Fitting(std::size_t length, double room) {
  return room <= 0 ? 0 : std::min(length, static_cast<std::size_t>(room));
}

/// The wrap's VelkWrapWord: 0 nothing left, 1 go on with s, 2 cut s as any text.
int CutAtWord(PageCount& count, std::string_view& s, std::size_t n) {
  for (std::size_t bi = std::min(n, s.size() - 1) + 1; bi-- > 0;) {
    std::size_t shown = 0;
    std::size_t skip = 0;
    if (s[bi] == ' ') {
      shown = bi;
      skip = 1;
    } else if (bi < n && s[bi] == '-') {
      shown = bi + 1;
    } else {
      continue;
    }
    count.col += static_cast<long>(shown);
    s.remove_prefix(shown + skip);
    Break(count);
    return s.empty() ? 0 : 1;
  }
  if (count.col == 0) return 2;
  const bool after_word = count.last_c == ' ' || count.last_c == '-';
  if (!after_word && !count.last_x_known) {
    Unknown(count);
    return 0;
  }
  if (after_word || static_cast<double>(count.col) != count.last_x) {
    Break(count);
    return 1;
  }
  return 2;
}

/// The wrap's VelkWrapShow of a string of bytes that take a cell each.
void ShowCells(PageCount& count, std::string_view text) {
  // (velk's forms of the control bytes)
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return (c < ' ' && c >= 0) || c == 0x7F; })) {
    return Unknown(count);
  }
  if (count.rules.wrap && !Fits(count, static_cast<double>(text.size()))) {
    std::string_view s = text;
    for (;;) {
      const double room = count.rules.limit - static_cast<double>(count.col);
      const std::size_t n = Fitting(s.size(), room);
      if (n == s.size()) {
        count.col += static_cast<long>(n);
        break;
      }
      const int code = count.rules.words ? CutAtWord(count, s, n) : 2;
      if (!count.known || code == 0) break;
      if (code == 1) continue;
      std::size_t cut = Fitting(s.size(), room - 1);  // (the arrow takes the last cell)
      if (cut == 0 && count.col == 0) cut = 1;
      count.col += static_cast<long>(cut);
      s.remove_prefix(cut);
      Break(count);
      if (s.empty()) break;
    }
  } else {
    count.col += static_cast<long>(text.size());
  }
  count.last_x = static_cast<double>(count.col);
  count.last_x_known = true;
  if (!text.empty()) count.last_c = text.back();
}

/// A shaped run's cells (VelkShape): to the next line where they and the
/// arrow's, where more follows, do not fit.
void ShowShaped(PageCount& count, long cells, long more) {
  if (count.rules.wrap && !Fits(count, static_cast<double>(cells + more)) && count.col > 0) {
    Break(count);
  }
  count.col += cells;
  count.last_x_known = false;  // (its runs of text went through the wrap's show)
}

/// The length of a valid UTF-8 sequence at s[i] held whole, and its
/// character; 0 for any other (which utf8 reads byte by byte).
std::size_t Sequence(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                             : b >= 0xE0 && b <= 0xEF ? 3
                             : b >= 0xF0 && b <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || i + length > s.size()) return 0;
  cp = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

/// utf8's show: runs of ASCII through the wrap's show; each other character
/// to the next line where its cells do not fit, with the arrow's where more
/// of the string follows.
void ShowString(PageCount& count, std::string_view s) {
  if (count.next_cells >= 0) {
    ShowShaped(count, count.next_cells, count.next_more);
    count.next_cells = -1;
    return;
  }
  if (s.size() > kLongestString) return Unknown(count);
  std::size_t from = 0;
  bool after_char = false;  // (a character of cells just before: a run may hold a space)
  bool any = false;
  for (std::size_t i = 0; count.rules.utf8 && i < s.size() && count.known; ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) continue;
    std::uint32_t cp = 0;
    const std::size_t length = Sequence(s, i, cp);
    if (length == 0) return Unknown(count);  // (a cut sequence, a byte of Windows-1252)
    const std::string_view ascii = s.substr(from, i - from);
    if (after_char && ascii == " ") {
      count.col += 1;  // (it fits: the character before left room for the arrow)
      count.last_x_known = false;
    } else if (!ascii.empty()) {
      ShowCells(count, ascii);
    }
    any = true;
    const int cells = Cells(count.rules.cells, cp);
    if (cells > 0) {
      const long more = i + length < s.size() ? 1 : 0;
      if (count.rules.wrap && !Fits(count, static_cast<double>(cells + more))) Break(count);
      count.col += cells;
    }
    after_char = cells > 0;
    i += length - 1;
    from = i + 1;
  }
  if (!any || from < s.size()) ShowCells(count, s.substr(from));
}

/// velk's literal closed at a line's end, a page's or a tab: shown where
/// it is open (velk opens it at a line's first byte of text).
void CloseString(PageCount& count) {
  if (count.string_open) ShowString(count, count.piece);
  count.piece.clear();
  count.string_open = false;
}

/// "cells more" at the start of text; false where they are not there.
bool ReadShape(std::string_view text, long& cells, long& more) {
  char* end = nullptr;
  const std::string numbers(text.substr(0, 32));
  cells = std::strtol(numbers.c_str(), &end, 10);
  if (end == numbers.c_str() || *end != ' ') return false;
  const char* after = end;
  more = std::strtol(after, &end, 10);
  return end != after && cells >= 0 && (more == 0 || more == 1);
}

void Passage(PageCount& count, std::string_view p) {
  while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.remove_suffix(1);
  if (!p.empty() && p.front() == ')') {
    // a passage that shows the string velk has open, then opens the next
    if (!count.string_open) return Unknown(count);
    if (EndsWith(p, kShapeEnd)) {
      long cells = 0;
      long more = 0;
      if (!ReadShape(p.substr(2), cells, more) || count.next_cells >= 0) return Unknown(count);
      ShowShaped(count, cells, more);
    } else {
      ShowString(count, count.piece);
    }
    count.piece.clear();
    if (p.find(kShapeNext) != std::string_view::npos) {
      constexpr std::string_view kShow = ") show ";
      if (p.substr(0, kShow.size()) != kShow ||
          !ReadShape(p.substr(kShow.size()), count.next_cells, count.next_more)) {
        return Unknown(count);
      }
    }
    return;
  }
  // a passage inside a string would be part of it
  if (count.string_open) return Unknown(count);
  if (EndsWith(p, kShapeNext)) {
    if (!ReadShape(p, count.next_cells, count.next_more)) Unknown(count);
    return;
  }
  if (std::none_of(std::begin(kQuietPassages), std::end(kQuietPassages),
                   [&](std::string_view word) { return EndsWith(p, word); })) {
    Unknown(count);
  }
}

}  // namespace

bool ReadCellTable(std::string_view prologue, CellTable& table) {
  table = CellTable();
  return ReadRanges(prologue, "/zero [", table.zero) && ReadRanges(prologue, "/wide [", table.wide);
}

void CountText(PageCount& count, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && count.known; ++i) {
    const char c = bytes[i];
    if (count.in_passage) {
      const std::size_t end = bytes.find('\036', i);
      count.passage.append(bytes.substr(i, end == std::string_view::npos ? end : end - i));
      if (end == std::string_view::npos) return;
      count.in_passage = false;
      Passage(count, count.passage);
      count.passage.clear();
      i = end;
      continue;
    }
    switch (c) {
      case '\036': count.in_passage = true; break;
      case '\n':
        CloseString(count);
        NextLine(count);
        break;
      case '\f':
        CloseString(count);
        NewPage(count);
        count.col = 0;
        break;
      case '\t':
        CloseString(count);
        count.col = (count.col / count.rules.tab + 1) * count.rules.tab;
        break;
      default: {
        // the bytes up to the next that acts
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] != '\036' && bytes[end] != '\n' &&
               bytes[end] != '\f' && bytes[end] != '\t') {
          ++end;
        }
        count.piece.append(bytes.substr(i, end - i));
        if (count.piece.size() > kLongestString) return Unknown(count);  // (held no longer)
        count.string_open = true;
        i = end - 1;
      }
    }
  }
}

long CountedPages(PageCount& count) {
  if (count.in_passage) Unknown(count);
  if (count.known) CloseString(count);
  return count.known && count.rules.sure ? count.pages : 0;
}
