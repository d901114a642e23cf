// SPDX-License-Identifier: MIT
// What a terminal shows of a text, as velk's input (terminal.h).
//
// The parser is the DEC terminals' state machine, as a table: for every
// state and byte an action and the next state, so that no byte, however
// hostile the input, leaves it without one.  A sequence means something
// only where it ends (dispatch): SGR sets the style of the cells written
// after it, OSC 8 their link, EL erases in the line, CHA, CUF and CUB move
// along it, CUU, CUD, CNL, CPL and RI between the screen's rows, ED below
// the cursor; every other sequence prints nothing.  A row is cells, each
// written once more by what a \r, a \b or a move took the cursor back
// over; when it scrolls off the screen (or the file ends) its runs of one
// style go to velk, a styled one framed by the passages below.  A line of
// text alone waits on the screen as it came, and becomes cells only where
// a move up reaches it.
#include "terminal.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cells.h"
#include "find_bytes.h"
#include "header_passage.h"

namespace {

// ---------------------------------------------------------------- texts

// The passages around a styled run.  velk has a string literal open while
// a line has text: a passage there closes it, and opens the next one.
// The run gets a literal of its own: the one before it shown...
constexpr std::string_view kNewLiteral = "\036) show (\036";
// ...and it shown by the terminal prologue: the colours, the attributes,
// its cells and its link's URI.
constexpr const char* kRunPassage = "\036) %d %d %u %zu (%s) VelkTermRun (\036";
// ...or, for a run in a colour and a face alone, with less work.
constexpr const char* kInkPassage = "\036) %d %u VelkTermInk (\036";
// 0x1E in a file whose passages do not run: U+241E, SYMBOL FOR RECORD
// SEPARATOR, where the text is UTF-8, else a question mark.
constexpr std::string_view kSeparatorUtf8 = "\xE2\x90\x9E";
constexpr std::string_view kSeparatorLatin1 = "?";

// A styled run goes out in parts of at most this many bytes, so that one
// passage never stands far from its text.
constexpr std::size_t kMostRunBytes = 2048;
// Bounds on a sequence: what goes past them is dropped (a sequence of
// 10,000 parameters costs no more than one of 32).
constexpr std::size_t kMostParameters = 32;
constexpr std::uint32_t kMostValue = 65535;
constexpr std::size_t kMostOsc = 4096;
constexpr std::size_t kMostUri = 2048;
// The schemes that a link of the PDF may have.
constexpr std::string_view kLinkSchemes[] = {"http", "https", "mailto", "ftp"};

// ---------------------------------------------------------------- the parser's table

enum State : std::uint8_t {
  kGround,
  kEscape,
  kEscapeIntermediate,
  kCsiEntry,
  kCsiParam,
  kCsiIntermediate,
  kCsiIgnore,
  kOscString,
  kDcsEntry,
  kDcsParam,
  kDcsIntermediate,
  kDcsPassthrough,
  kDcsIgnore,
  kSosPmApc,
  kStates
};

enum Action : std::uint8_t {
  kIgnore,
  kPrint,
  kExecute,
  kCollect,  // an intermediate or a private marker
  kParam,
  kEscDispatch,
  kCsiDispatch,
  kOscPut,
  kLineEnd,  // a line end that also ends the string it cuts
};

struct Transition {
  Action action = kIgnore;
  State next = kGround;
};

using StateRow = std::array<Transition, 256>;

constexpr void Set(StateRow& row, int from, int to, Action action, State next) {
  for (int b = from; b <= to; ++b) row[static_cast<std::size_t>(b)] = {action, next};
}

// The C0 controls that a sequence executes as it goes (all but CAN, SUB, ESC).
constexpr void ExecuteControls(StateRow& row, State stay, Action action = kExecute) {
  Set(row, 0x00, 0x17, action, stay);
  Set(row, 0x19, 0x19, action, stay);
  Set(row, 0x1C, 0x1F, action, stay);
}

constexpr std::array<StateRow, kStates> MakeTable() {
  std::array<StateRow, kStates> t{};
  for (int s = 0; s < kStates; ++s) Set(t[s], 0x00, 0xFF, kIgnore, static_cast<State>(s));

  ExecuteControls(t[kGround], kGround);
  Set(t[kGround], 0x20, 0xFF, kPrint, kGround);  // (0x80 up: UTF-8, or Latin-1)

  ExecuteControls(t[kEscape], kEscape);
  Set(t[kEscape], 0x20, 0x2F, kCollect, kEscapeIntermediate);
  Set(t[kEscape], 0x30, 0x7E, kEscDispatch, kGround);
  Set(t[kEscape], 'P', 'P', kIgnore, kDcsEntry);
  Set(t[kEscape], 'X', 'X', kIgnore, kSosPmApc);
  Set(t[kEscape], '^', '_', kIgnore, kSosPmApc);
  Set(t[kEscape], '[', '[', kIgnore, kCsiEntry);
  Set(t[kEscape], ']', ']', kIgnore, kOscString);

  ExecuteControls(t[kEscapeIntermediate], kEscapeIntermediate);
  Set(t[kEscapeIntermediate], 0x20, 0x2F, kCollect, kEscapeIntermediate);
  Set(t[kEscapeIntermediate], 0x30, 0x7E, kEscDispatch, kGround);

  ExecuteControls(t[kCsiEntry], kCsiEntry);
  Set(t[kCsiEntry], 0x20, 0x2F, kCollect, kCsiIntermediate);
  Set(t[kCsiEntry], 0x30, 0x3B, kParam, kCsiParam);
  Set(t[kCsiEntry], 0x3C, 0x3F, kCollect, kCsiParam);
  Set(t[kCsiEntry], 0x40, 0x7E, kCsiDispatch, kGround);

  ExecuteControls(t[kCsiParam], kCsiParam);
  Set(t[kCsiParam], 0x20, 0x2F, kCollect, kCsiIntermediate);
  Set(t[kCsiParam], 0x30, 0x3B, kParam, kCsiParam);
  Set(t[kCsiParam], 0x3C, 0x3F, kIgnore, kCsiIgnore);
  Set(t[kCsiParam], 0x40, 0x7E, kCsiDispatch, kGround);

  ExecuteControls(t[kCsiIntermediate], kCsiIntermediate);
  Set(t[kCsiIntermediate], 0x20, 0x2F, kCollect, kCsiIntermediate);
  Set(t[kCsiIntermediate], 0x30, 0x3F, kIgnore, kCsiIgnore);
  Set(t[kCsiIntermediate], 0x40, 0x7E, kCsiDispatch, kGround);

  ExecuteControls(t[kCsiIgnore], kCsiIgnore);
  Set(t[kCsiIgnore], 0x40, 0x7E, kIgnore, kGround);

  // The strings: what they hold prints nothing.  A line end ends them too,
  // so that one never closed does not take the rest of the file with it.
  Set(t[kOscString], 0x20, 0xFF, kOscPut, kOscString);
  Set(t[kOscString], 0x07, 0x07, kIgnore, kGround);  // BEL, as xterm ends it
  Set(t[kDcsEntry], 0x20, 0x2F, kIgnore, kDcsIntermediate);
  Set(t[kDcsEntry], 0x30, 0x3F, kIgnore, kDcsParam);
  Set(t[kDcsEntry], 0x40, 0x7E, kIgnore, kDcsPassthrough);
  Set(t[kDcsParam], 0x20, 0x2F, kIgnore, kDcsIntermediate);
  Set(t[kDcsParam], 0x3C, 0x3F, kIgnore, kDcsIgnore);
  Set(t[kDcsParam], 0x40, 0x7E, kIgnore, kDcsPassthrough);
  Set(t[kDcsIntermediate], 0x30, 0x3F, kIgnore, kDcsIgnore);
  Set(t[kDcsIntermediate], 0x40, 0x7E, kIgnore, kDcsPassthrough);
  for (const State s : {kOscString, kDcsEntry, kDcsParam, kDcsIntermediate, kDcsPassthrough,
                        kDcsIgnore, kSosPmApc}) {
    Set(t[s], '\n', '\n', kLineEnd, kGround);
  }

  // Anywhere: CAN and SUB end a sequence, ESC starts one.
  for (int s = 0; s < kStates; ++s) {
    Set(t[s], 0x18, 0x18, kIgnore, kGround);
    Set(t[s], 0x1A, 0x1A, kIgnore, kGround);
    Set(t[s], 0x1B, 0x1B, kIgnore, kEscape);
  }
  return t;
}

constexpr std::array<StateRow, kStates> kTable = MakeTable();

// ---------------------------------------------------------------- the fast path

// Where the first of the bytes that make a line more than its text
// (backspace, carriage return, ESC, 0x1E) is in text, or its size.
std::size_t FirstSpecial(std::string_view text) {
  return FindAny<'\b', '\r', '\033', '\036'>(text, 0);
}

// The cursor at the start of a new row at the screen's foot, in no style:
// a line of text alone goes on the screen as it is.
bool Quiet(const TerminalText& text) {
  return text.state == kGround && text.row.cells.empty() && text.row.end == 0 &&
         text.below.empty() && text.cursor == 0 && text.struck_to == 0 &&
         text.pending_length == 0 && text.style == CellStyle{} && !text.in_passage &&
         !text.stepping;
}

// ---------------------------------------------------------------- cells

using Row = TerminalText::Row;

std::string_view CellText(const Row& row, const TerminalText::Cell& cell) {
  return std::string_view(row.bytes).substr(cell.at, cell.length);
}

/// The cells' texts anew where rewrites left most of the bytes unused.
void Compact(Row& row) {
  std::string kept;
  for (TerminalText::Cell& cell : row.cells) {
    const std::string_view bytes = CellText(row, cell);
    cell.at = static_cast<std::uint32_t>(kept.size());
    kept.append(bytes);
  }
  row.bytes.swap(kept);
}

std::string_view UriOf(const Row& row, std::uint32_t link) {
  for (const auto& [id, uri] : row.uris) {
    if (id == link) return uri;
  }
  return {};
}

/// One run of cells of one style, to velk.
void EmitRun(TerminalText& text, const CellStyle& style, std::string_view uri_of_link,
             std::string_view run, std::size_t cells, std::string& out) {
  const std::uint32_t attrs =
      style.attrs & (kBold | kFaint | kItalic | kUnderline | kReverse | kStrike);
  // (black on the paper is the ink: a lexer's or a program's "black" text plain)
  const bool ink_only = style.fg == -1 || style.fg == 0 || style.fg == 16 || style.fg == 0x1000000;
  if (ink_only && style.bg == -1 && attrs == 0 && style.link == 0) {
    out.append(run);
    if (!run.empty()) text.literal = TerminalText::Literal::Open;
    return;
  }
  if (text.literal == TerminalText::Literal::Open) out.append(kNewLiteral);
  out.append(run);
  if (style.bg == -1 && style.link == 0 && (attrs & ~(kBold | kItalic)) == 0) {
    char ink[64];
    (void)std::snprintf(ink, sizeof ink, kInkPassage, ink_only ? -1 : style.fg, attrs);
    out.append(ink);
  } else {
    const std::string uri = PostScriptString(uri_of_link);
    const int length =
        std::snprintf(nullptr, 0, kRunPassage, style.fg, style.bg, attrs, cells, uri.c_str());
    std::string passage(static_cast<std::size_t>(length), '\0');
    (void)std::snprintf(passage.data(), passage.size() + 1, kRunPassage, style.fg, style.bg, attrs,
                        cells, uri.c_str());
    out.append(passage);
  }
  text.literal = TerminalText::Literal::Empty;
}

/// A row's cells, to velk, and the row emptied.
void EmitCells(TerminalText& text, Row& row, std::string& out) {
  const std::vector<TerminalText::Cell>& cells = row.cells;
  std::size_t end = cells.size();
  while (end > 0 && cells[end - 1].length == 0 && cells[end - 1].width != 0) --end;
  // A space shows nothing of a colour or a face: spaces between two cells
  // of one such style go with them, one run and one show for the lot
  // (a lexer's "static const int").
  const auto blank = [&](const TerminalText::Cell& cell) {
    return cell.width == 1 &&
           (cell.length == 0 || (CellText(row, cell) == " " && cell.style == CellStyle{}));
  };
  const auto inky = [](const CellStyle& style) {
    return style.bg == -1 && style.link == 0 && (style.attrs & ~(kBold | kFaint | kItalic)) == 0;
  };
  std::string run;
  std::size_t run_cells = 0;
  CellStyle run_style;
  for (std::size_t i = 0; i < end; ++i) {
    const TerminalText::Cell& cell = cells[i];
    if (cell.width == 0) continue;  // the second cell of a wide character
    if (blank(cell) && run_style != CellStyle{} && inky(run_style)) {
      std::size_t next = i;
      while (next < end && blank(cells[next])) ++next;
      if (next < end && cells[next].style == run_style) {
        run.append(next - i, ' ');  // the stretch, at once
        run_cells += next - i;
        i = next - 1;
        continue;
      }
    }
    const CellStyle style = cell.length == 0 ? CellStyle{} : cell.style;
    if (style != run_style || run.size() >= kMostRunBytes) {
      if (!run.empty()) EmitRun(text, run_style, UriOf(row, run_style.link), run, run_cells, out);
      run.clear();
      run_cells = 0;
      run_style = style;
    }
    if (cell.length == 0 || (style.attrs & kConceal) != 0) {
      run.append(cell.width, ' ');
    } else {
      run.append(CellText(row, cell));
    }
    run_cells += cell.width;
  }
  if (!run.empty()) EmitRun(text, run_style, UriOf(row, run_style.link), run, run_cells, out);
  row.cells.clear();
  row.bytes.clear();
  row.uris.clear();
}

/// A row that leaves the screen, to velk: its text as it came, or its cells.
void EmitRow(TerminalText& text, Row& row, std::string& out) {
  if (!row.text.empty()) {
    out.append(row.text);
    text.literal = TerminalText::Literal::Closed;
    return;
  }
  EmitCells(text, row, out);
  if (row.end != 0) {
    out += row.end;
    text.literal = TerminalText::Literal::Closed;
  }
}

/// The rows above the cursor's, to velk: nothing can reach them after.
void FlushAbove(TerminalText& text, std::string& out) {
  for (Row& row : text.above) EmitRow(text, row, out);
  text.above.clear();
}

/// What scrolls off the top of the screen, to velk.
void ScrollOff(TerminalText& text, std::string& out) {
  while (text.above.size() > kScreenRows) {
    Row& top = text.above.front();
    EmitRow(text, top, out);
    // (its cells' room kept for the next new row: a listing's every line has cells)
    top.text.clear();
    top.end = 0;
    text.spare = std::move(top);
    text.above.pop_front();
  }
}

/// The cursor's row to velk as far as it is written, once the rows above
/// it have gone: a passage's place, or a line too long for one row.
void EmitCursorRow(TerminalText& text, std::string& out) {
  FlushAbove(text, out);
  EmitCells(text, text.row, out);
  text.cursor = 0;
  text.struck_to = 0;
}

/// Blanks the cell at i, and the other half of a wide character there.
void Unwrite(TerminalText& text, std::size_t i) {
  std::vector<TerminalText::Cell>& cells = text.row.cells;
  if (cells[i].width == 0 && i > 0) {
    cells[i - 1] = {};
  } else if (cells[i].width == 2 && i + 1 < cells.size()) {
    cells[i + 1] = {};
  }
  cells[i] = {};
}

/// A character written at the cursor, in the current style; overstriking
/// what a backspace went back over as a terminal's pager reads it.
void PutCell(TerminalText& text, std::string_view bytes, int width, std::string& out) {
  Row& row = text.row;
  std::vector<TerminalText::Cell>& cells = row.cells;
  if (width == 0 && text.cursor > 0 && text.cursor <= cells.size()) {
    // a combining mark, or a joiner: part of the character before it
    std::size_t at = text.cursor - 1;
    if (cells[at].width == 0 && at > 0) --at;
    TerminalText::Cell& cell = cells[at];
    if (cell.length != 0 && cell.length + bytes.size() <= 0xFFFF) {
      const std::string joined = std::string(CellText(row, cell)) + std::string(bytes);
      cell.at = static_cast<std::uint32_t>(row.bytes.size());
      cell.length = static_cast<std::uint16_t>(joined.size());
      row.bytes += joined;
      return;
    }
  }
  width = std::max(width, 1);
  if (text.cursor + static_cast<std::size_t>(width) > kMostCells) {
    EmitCursorRow(text, out);  // a line this long goes out in parts
  }
  if (text.cursor < cells.size() && cells[text.cursor].width == 0 && text.cursor > 0 &&
      text.cursor <= text.struck_to && width == 2) {
    --text.cursor;  // one backspace over a wide character
  }
  if (cells.size() < text.cursor + static_cast<std::size_t>(width)) {
    cells.resize(text.cursor + static_cast<std::size_t>(width));
  }
  TerminalText::Cell& cell = cells[text.cursor];
  CellStyle style = text.style;
  if (style.link != 0 && UriOf(row, style.link).empty()) {
    if (row.uris.size() < kMostRowLinks) {
      row.uris.emplace_back(style.link, text.link_uri);
    } else {
      style.link = 0;
    }
  }
  std::string_view shown = bytes;
  if (text.cursor < text.struck_to && cell.length != 0) {
    const std::string_view before = CellText(row, cell);
    if (before == bytes) {
      style.attrs |= cell.style.attrs | kBold;
    } else if (before == "_") {
      style.attrs |= cell.style.attrs | kUnderline;
    } else if (bytes == "_") {
      style = cell.style;
      style.attrs |= kUnderline;
      shown = before;
    }
  }
  const std::string kept(shown);  // (shown may be in bytes, which grows)
  for (int k = 0; k < width; ++k) Unwrite(text, text.cursor + static_cast<std::size_t>(k));
  cell.at = static_cast<std::uint32_t>(row.bytes.size());
  cell.length = static_cast<std::uint16_t>(std::min<std::size_t>(kept.size(), 0xFFFF));
  cell.width = static_cast<std::uint8_t>(width);
  cell.style = style;
  row.bytes += kept;
  if (width == 2) {
    cells[text.cursor + 1] = {};
    cells[text.cursor + 1].width = 0;
  }
  text.cursor += static_cast<std::size_t>(width);
  if (row.bytes.size() > (std::size_t{1} << 20) && row.bytes.size() > 16 * cells.size()) {
    Compact(row);
  }
}

void MoveTo(TerminalText& text, std::size_t column) {
  text.cursor = std::min(column, kMostCells);
}

void Print(TerminalText& text, unsigned char b, std::string& out);
void Execute(TerminalText& text, unsigned char b, std::string& out);
void FlushPending(TerminalText& text, std::string& out);

/// The cursor's row, come from the screen: a line of text alone as cells,
/// as they were written (in no style, its tabs as spaces).
void Unfold(TerminalText& text, std::string& out) {
  Row& row = text.row;
  if (row.text.empty()) return;
  const std::string line = std::move(row.text);
  row.text.clear();
  row.end = line.back();
  const CellStyle style = text.style;
  const std::size_t cursor = text.cursor;
  text.style = {};
  text.cursor = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\t') {
      Execute(text, b, out);
    } else if (b >= 0x20) {
      Print(text, b, out);
    }
  }
  FlushPending(text, out);
  text.style = style;
  text.cursor = cursor;
}

/// The cursor a row up, its column kept; at the screen's top it stays.
bool RowUp(TerminalText& text, std::string& out) {
  if (text.above.empty()) return false;
  text.below.push_front(std::move(text.row));
  text.row = std::move(text.above.back());
  text.above.pop_back();
  text.struck_to = 0;
  Unfold(text, out);
  return true;
}

/// The cursor a row down, its column kept; at the screen's foot a line
/// feed makes a new row, a move down stays.
bool RowDown(TerminalText& text, bool feed, std::string& out) {
  if (text.below.empty() && !feed) return false;
  if (text.row.end == 0) text.row.end = '\n';  // (a row with one under it is a line)
  text.above.push_back(std::move(text.row));
  if (text.below.empty()) {
    text.row = std::move(text.spare);
    text.spare = Row{};
  } else {
    text.row = std::move(text.below.front());
    text.below.pop_front();
  }
  text.struck_to = 0;
  Unfold(text, out);
  ScrollOff(text, out);
  return true;
}

/// A line end: the row keeps the first it was given.
void LineFeed(TerminalText& text, char end, std::string& out) {
  if (text.row.end == 0) text.row.end = end;
  RowDown(text, true, out);
}

// ---------------------------------------------------------------- what sequences mean

/// The extended colour of SGR 38 or 48 at i (5;N, 2;R;G;B, or the same
/// joined by colons, with or without a colour space's number before the
/// three); -2 where it is none.  Moves i to the last parameter it read.
std::int32_t ExtendedColour(const TerminalText& text, std::size_t& i) {
  const std::vector<std::uint32_t>& p = text.parameters;
  const std::size_t kind = i + 1;
  if (kind >= p.size()) return -2;
  const bool joined = text.sub[kind];  // 38:5:N rather than 38;5;N
  std::size_t subs = 0;
  while (kind + subs < p.size() && text.sub[kind + subs]) ++subs;
  const std::size_t left = joined ? subs : p.size() - kind;  // what may be its parts
  const auto part = [&](std::size_t k) { return std::min<std::uint32_t>(p[k], 255); };
  std::int32_t colour = -2;
  std::size_t used = 1;
  if (p[kind] == 5 && left >= 2) {
    colour = static_cast<std::int32_t>(part(kind + 1));
    used = 2;
  } else if (p[kind] == 2 && left >= 4) {
    const std::size_t rgb = joined && left >= 5 ? kind + 2 : kind + 1;
    colour =
        static_cast<std::int32_t>(0x1000000 | part(rgb) << 16 | part(rgb + 1) << 8 | part(rgb + 2));
    used = rgb + 3 - kind;
  }
  i = joined ? kind + subs - 1 : kind + used - 1;
  return colour;
}

void SelectGraphicRendition(TerminalText& text) {
  CellStyle& s = text.style;
  std::vector<std::uint32_t>& p = text.parameters;
  if (p.empty()) p.push_back(0);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::uint32_t n = p[i];
    const bool has_sub = i + 1 < p.size() && text.sub[i + 1];
    switch (n) {
      case 0:
        s.fg = s.bg = -1;
        s.attrs = 0;
        break;
      case 1: s.attrs |= kBold; break;
      case 2: s.attrs |= kFaint; break;
      case 3: s.attrs |= kItalic; break;
      case 4:
        // 4:0 none; 4:1 to 4:5 single, double, curly, dotted, dashed: all underline
        if (has_sub && p[i + 1] == 0) {
          s.attrs &= ~kUnderline;
        } else {
          s.attrs |= kUnderline;
        }
        break;
      case 7: s.attrs |= kReverse; break;
      case 8: s.attrs |= kConceal; break;
      case 9: s.attrs |= kStrike; break;
      case 21: s.attrs |= kUnderline; break;
      case 22: s.attrs &= ~(kBold | kFaint); break;
      case 23: s.attrs &= ~kItalic; break;
      case 24: s.attrs &= ~kUnderline; break;
      case 27: s.attrs &= ~kReverse; break;
      case 28: s.attrs &= ~kConceal; break;
      case 29: s.attrs &= ~kStrike; break;
      case 38:
      case 48: {
        const std::int32_t colour = ExtendedColour(text, i);
        if (colour != -2) (n == 38 ? s.fg : s.bg) = colour;
        break;
      }
      case 39: s.fg = -1; break;
      case 49: s.bg = -1; break;
      default:
        if (n >= 30 && n <= 37) s.fg = static_cast<std::int32_t>(n - 30);
        if (n >= 40 && n <= 47) s.bg = static_cast<std::int32_t>(n - 40);
        if (n >= 90 && n <= 97) s.fg = static_cast<std::int32_t>(n - 90 + 8);
        if (n >= 100 && n <= 107) s.bg = static_cast<std::int32_t>(n - 100 + 8);
        break;  // blink (5, 6, 25), fonts, overline and the rest: nothing
    }
    while (i + 1 < p.size() && text.sub[i + 1]) ++i;  // what a colon joined, read or not
  }
}

/// Erase in line: 0 from the cursor to its end, 1 to the cursor, 2 all of it.
void EraseInLine(TerminalText& text, std::uint32_t how) {
  const std::size_t size = text.row.cells.size();
  const std::size_t from = how == 0 ? std::min(text.cursor, size) : 0;
  const std::size_t to = how == 1 ? std::min(text.cursor + 1, size) : size;
  for (std::size_t i = from; i < to; ++i) Unwrite(text, i);
}

void DispatchCsi(TerminalText& text, unsigned char final_byte, std::string& out) {
  if (text.private_marker) return;
  const std::uint32_t first = text.parameters.empty() ? 0 : text.parameters[0];
  const std::size_t count = std::max<std::uint32_t>(first, 1);
  switch (final_byte) {
    case 'm': SelectGraphicRendition(text); break;
    case 'K': EraseInLine(text, first); break;
    case 'J':
      // Erase below: the rest of the row, and the rows under it go (a
      // terminal shows nothing there).  Above the cursor the terminal's
      // screen is of a height unknown here, and its scrollback keeps what
      // it erases there: 1 and 2 erase nothing on paper.
      if (first == 0) {
        EraseInLine(text, 0);
        text.below.clear();
      }
      break;
    case 'G':
    case '`': MoveTo(text, count - 1); break;
    case 'C': MoveTo(text, text.cursor + count); break;
    case 'D': MoveTo(text, text.cursor - std::min(text.cursor, count)); break;
    case 'A':
    case 'F':
      for (std::size_t k = 0; k < count; ++k) {
        if (!RowUp(text, out)) break;  // (the screen's top)
      }
      if (final_byte == 'F') text.cursor = 0;
      break;
    case 'B':
    case 'E':
      for (std::size_t k = 0; k < count; ++k) {
        if (!RowDown(text, false, out)) break;  // (the screen's foot)
      }
      if (final_byte == 'E') text.cursor = 0;
      break;
    default: break;  // places on a screen of a size unknown, modes, reports: nothing on paper
  }
}

/// ESC's own: RI a row up, IND a row down, NEL a line end; the rest
/// (charsets, saves, resets) nothing on paper.
void DispatchEsc(TerminalText& text, unsigned char final_byte, std::string& out) {
  if (text.private_marker) return;
  if (final_byte == 'M') RowUp(text, out);
  if (final_byte == 'D') RowDown(text, true, out);
  if (final_byte == 'E') {
    LineFeed(text, '\n', out);
    text.cursor = 0;
  }
}

/// Whether a link may lead there: the web and mail alone (a file's link
/// to javascript:, file: or a program's scheme prints as its text).
bool IsLinkUri(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, colon);
  return std::any_of(std::begin(kLinkSchemes), std::end(kLinkSchemes), [&](std::string_view known) {
    return scheme.size() == known.size() &&
           std::equal(scheme.begin(), scheme.end(), known.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
  });
}

/// An OSC string's end: OSC 8 opens a link (8;params;URI) or closes it (8;;).
void DispatchOsc(TerminalText& text) {
  if (text.osc.rfind("8;", 0) != 0) return;
  const std::size_t semicolon = text.osc.find(';', 2);
  if (semicolon == std::string::npos) return;
  const std::string uri = text.osc.substr(semicolon + 1);
  if (uri.size() > kMostUri || !IsLinkUri(uri)) {
    text.style.link = 0;
    return;
  }
  text.style.link = ++text.links;
  text.link_uri = uri;
}

void Execute(TerminalText& text, unsigned char b, std::string& out) {
  switch (b) {
    case '\b':
      if (text.cursor > 0) {
        text.struck_to = std::max(text.struck_to, text.cursor);
        --text.cursor;
      }
      break;
    case '\r':
      text.cursor = 0;
      text.struck_to = 0;
      break;
    case '\t':
      MoveTo(text, (text.cursor / static_cast<std::size_t>(text.tab) + 1) *
                       static_cast<std::size_t>(text.tab));
      break;
    case '\n':
    case '\f':
      LineFeed(text, static_cast<char>(b), out);
      text.cursor = 0;
      text.stepping = false;  // (the file's line has ended)
      break;
    default: break;  // a bell, and the rest: nothing
  }
}

void FlushPending(TerminalText& text, std::string& out) {
  // a sequence cut short: each of its bytes a character of its own
  for (int k = 0; k < text.pending_length; ++k) {
    PutCell(text, std::string_view(&text.pending[k], 1), 1, out);
  }
  text.pending_length = 0;
  text.pending_need = 0;
}

void Print(TerminalText& text, unsigned char b, std::string& out) {
  const char ch = static_cast<char>(b);
  if (!text.utf8 || b < 0x80) {
    FlushPending(text, out);
    PutCell(text, std::string_view(&ch, 1), 1, out);
    return;
  }
  if (text.pending_need > 0 && (b & 0xC0) == 0x80) {
    text.pending[text.pending_length++] = ch;
    if (--text.pending_need > 0) return;
    const auto* u = reinterpret_cast<const unsigned char*>(text.pending);
    std::uint32_t c = u[0] & (0xFFU >> (text.pending_length + 1));
    for (int k = 1; k < text.pending_length; ++k) c = c << 6 | (u[k] & 0x3FU);
    const int length = text.pending_length;
    text.pending_length = 0;
    PutCell(text, std::string_view(text.pending, static_cast<std::size_t>(length)), CellWidth(c),
            out);
    return;
  }
  FlushPending(text, out);
  const int need = b >= 0xC2 && b <= 0xDF   ? 1
                   : b >= 0xE0 && b <= 0xEF ? 2
                   : b >= 0xF0 && b <= 0xF4 ? 3
                                            : 0;
  if (need == 0) {
    PutCell(text, std::string_view(&ch, 1), 1, out);  // a stray byte
    return;
  }
  text.pending[0] = ch;
  text.pending_length = 1;
  text.pending_need = need;
}

void Step(TerminalText& text, unsigned char b, std::string& out) {
  if (b == 0x1E) {
    // the file's passage, whole, or the byte printed
    text.state = kGround;
    if (text.passages) {
      // (the passage stands where the cursor is: the screen goes out
      // before it, and the cursor's row from the screen's foot)
      FlushPending(text, out);
      if (!text.below.empty()) {
        while (RowDown(text, false, out)) {
        }
        text.cursor = text.row.cells.size();
      }
      EmitCursorRow(text, out);
      out += '\036';
      text.in_passage = true;
    } else {
      FlushPending(text, out);
      PutCell(text, text.utf8 ? kSeparatorUtf8 : kSeparatorLatin1, 1, out);
    }
    return;
  }
  const Transition t = kTable[text.state][b];
  if (text.pending_length > 0 && t.action != kPrint) FlushPending(text, out);
  const bool leaves_osc = text.state == kOscString && t.next != kOscString;
  if (t.next != text.state && (t.next == kEscape || t.next == kCsiEntry || t.next == kDcsEntry)) {
    text.parameters.clear();
    text.sub.clear();
    text.private_marker = false;
  }
  switch (t.action) {
    case kIgnore: break;
    case kPrint: Print(text, b, out); break;
    case kExecute: Execute(text, b, out); break;
    case kCollect: text.private_marker = true; break;
    case kParam:
      if (text.parameters.empty()) {
        text.parameters.push_back(0);
        text.sub.push_back(false);
      }
      if (b == ';' || b == ':') {
        if (text.parameters.size() < kMostParameters) {
          text.parameters.push_back(0);
          text.sub.push_back(b == ':');
        }
      } else if (text.parameters.size() <= kMostParameters) {
        std::uint32_t& value = text.parameters.back();
        value = std::min<std::uint32_t>(value * 10 + (b - '0'), kMostValue);
      }
      break;
    case kEscDispatch: DispatchEsc(text, b, out); break;
    case kCsiDispatch: DispatchCsi(text, b, out); break;
    case kOscPut:
      if (text.osc.size() < kMostOsc + 1) text.osc += static_cast<char>(b);
      break;
    case kLineEnd: break;  // (executed below, once the string has ended)
  }
  if (leaves_osc) {
    // (one that a line end cut is no link)
    if (text.osc.size() <= kMostOsc && t.action != kLineEnd) DispatchOsc(text);
    text.osc.clear();
  }
  text.state = t.next;
  if (t.action == kLineEnd) Execute(text, b, out);
}

// ---------------------------------------------------------------- raw

/// A control byte as its picture (U+2400 up, U+2421 for DEL), or in
/// Latin-1 as ^X.
void PutPicture(const TerminalText& text, unsigned char b, std::string& out) {
  if (text.utf8) {
    const unsigned picture = b == 0x7F ? 0x2421 : 0x2400 + b;
    out += static_cast<char>(0xE0 | picture >> 12);
    out += static_cast<char>(0x80 | (picture >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (picture & 0x3F));
  } else {
    out += '^';
    out += static_cast<char>(b == 0x7F ? '?' : b + 0x40);
  }
}

void TranslateRaw(TerminalText& text, std::string_view block, std::string& out) {
  for (const char ch : block) {
    const auto b = static_cast<unsigned char>(ch);
    if (text.in_passage || (b == 0x1E && text.passages)) {
      out += ch;
      if (b == 0x1E) text.in_passage = !text.in_passage;
    } else if (b == 0x1E) {
      out.append(text.utf8 ? kSeparatorUtf8 : kSeparatorLatin1);
    } else if ((b < 0x20 && b != '\t' && b != '\n' && b != '\f') || b == 0x7F) {
      PutPicture(text, b, out);
    } else {
      out += ch;
    }
  }
}

}  // namespace

std::size_t QuietLines(TerminalText& text, std::string_view block, std::string& out) {
  if (text.raw || !Quiet(text) || !text.held.empty()) return 0;
  // Back from the first special byte, past the lines that the screen keeps.
  std::size_t at = FirstSpecial(block);
  for (std::size_t ends = 0; at > 0; --at) {
    const char c = block[at - 1];
    if ((c == '\n' || c == '\f') && ++ends > kScreenRows) break;
  }
  if (at == 0) return 0;
  FlushAbove(text, out);
  return at;
}

void TranslateTerminal(TerminalText& text, std::string_view block, std::string& out) {
  if (text.raw) {
    TranslateRaw(text, block, out);
    return;
  }
  const char* p = block.data();
  const std::size_t n = block.size();
  std::size_t i = 0;
  while (i < n) {
    if (text.in_passage) {
      const void* found = std::memchr(p + i, '\036', n - i);
      const std::size_t end = found != nullptr ? static_cast<const char*>(found) - p + 1 : n;
      out.append(p + i, end - i);
      text.in_passage = found == nullptr;
      i = end;
      continue;
    }
    // A line (to a line end or a form feed) is judged whole: the start of
    // one that the block's end cuts waits (held) for the rest, within kMostHeld.
    const std::size_t line_end = FindAny<'\n', '\f'>(block, i);
    const bool ended = line_end < n;
    const std::size_t end = ended ? line_end + 1 : n;
    const bool quiet = Quiet(text) && FirstSpecial(block.substr(i, end - i)) == end - i;
    if (quiet && ended) {
      // a line of text alone, as it is: on the screen, or past it where
      // it is longer than a row
      Row row;
      row.text = std::move(text.held);
      text.held.clear();
      row.text.append(p + i, end - i);
      if (row.text.size() > kMostCells) {
        FlushAbove(text, out);
        out.append(row.text);
        text.literal = TerminalText::Literal::Closed;
      } else {
        text.above.push_back(std::move(row));
        ScrollOff(text, out);
      }
      i = end;
    } else if (quiet && text.held.size() + (end - i) <= kMostHeld) {
      text.held.append(p + i, end - i);
      i = end;
    } else {
      const std::string held = std::move(text.held);
      text.held.clear();
      text.stepping = true;
      for (const char ch : held) Step(text, static_cast<unsigned char>(ch), out);
      while (i < end && !text.in_passage) Step(text, static_cast<unsigned char>(p[i++]), out);
    }
  }
}

void EndTerminal(TerminalText& text, std::string& out) {
  if (text.raw) return;
  if (!text.held.empty()) {
    FlushAbove(text, out);
    out.append(text.held);  // the last line, with no line end
    text.held.clear();
    text.literal = TerminalText::Literal::Open;
  }
  if (text.state == kOscString) text.osc.clear();
  text.state = kGround;
  FlushPending(text, out);
  if (text.in_passage) return;
  // The screen, top to foot; the cursor on a row of its own at the foot,
  // with nothing written in it, is no line.
  FlushAbove(text, out);
  const bool blank = std::all_of(text.row.cells.begin(), text.row.cells.end(),
                                 [](const TerminalText::Cell& cell) { return cell.length == 0; });
  if (blank && text.below.empty()) text.row.end = 0;
  EmitRow(text, text.row, out);
  for (Row& row : text.below) EmitRow(text, row, out);
  text.below.clear();
}
