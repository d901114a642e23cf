// SPDX-License-Identifier: MIT
// The terminal step: what a text written for a terminal becomes as velk's
// input, case by case, whole and cut into blocks of every size.
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The passages around a run: the one before it where text stands before
// it in the line, and the one after it with its style.
const std::string kNew = "\036) show (\036";
// Builds the expected passage after a run of text in one of two forms. Styled(1, -1, 0, 3) gives
// the short one, "1 0 VelkTermInk", which has no place for the cell count, so a wrong count there
// fails no test. Styled(9, 10, 0, 1) gives the long one, "9 10 0 1 () VelkTermRun".
std::string Styled(int fg, int bg, unsigned attrs, int cells, const std::string& uri = "") {
  // The mask lets through bits 1 (bold) and 4 (italic). Underline (8), a background or a link
  // needs the long form.
  if (bg == -1 && uri.empty() && (attrs & ~5U) == 0) {  // a colour and a face alone
    // Three spellings of black, palette entries 0 and 16 and the direct colour 0,0,0, are expected
    // as -1, the value for no colour set. The long form keeps the number it is given.
    const int ink = fg == 0 || fg == 16 || fg == 0x1000000 ? -1 : fg;
    return "\036) " + std::to_string(ink) + " " + std::to_string(attrs) + " VelkTermInk (\036";
  }
  // The URI goes in as it stands, so a caller must pass it already escaped for a PostScript
  // string.
  return "\036) " + std::to_string(fg) + " " + std::to_string(bg) + " " + std::to_string(attrs) +
         " " + std::to_string(cells) + " (" + uri + ") VelkTermRun (\036";
}

struct Case {
  const char* name;
  // Built from a literal, so a NUL byte would cut the input short. A \x escape also swallows hex
  // digits that follow it, which is why some literals are split before a letter such as b.
  std::string input;
  std::string want;
};

// The defaults are UTF-8 input, 0x1E not taken as a passage mark, and controls interpreted rather
// than shown.
TerminalText Fresh(bool utf8 = true, bool passages = false, bool raw = false) {
  TerminalText text;
  text.utf8 = utf8;
  text.passages = passages;
  text.raw = raw;
  return text;
}

// As velk-print reads a file: each block's lines of text alone first, as they are.
std::string Translated(TerminalText text, const std::string& input, std::size_t block) {
  // The state came in by value, so one settings object serves many runs and each starts anew.
  std::string out;
  for (std::size_t at = 0; at < input.size(); at += block) {
    const std::string_view part = std::string_view(input).substr(at, block);
    // The first quiet bytes of the block are copied unchanged and the parser gets the rest. The
    // copy must come before TranslateTerminal, which appends to the same string, or the text would
    // change order.
    const std::size_t quiet = QuietLines(text, part, out);
    out.append(part.substr(0, quiet));
    TranslateTerminal(text, part.substr(quiet), out);
  }
  // Rows that the cursor could still come back to are held until here, as is a last line with no
  // line end. Without this call "abc\033" would lose its text.
  EndTerminal(text, out);
  return out;
}

// Used on both the result and the expected text, so that a failure prints readable controls: a
// line end shows as \x0A, while bytes from 0x80 up stay as they are.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, a UTF-8 byte would be negative and pass the test for controls below.
    const auto b = static_cast<unsigned char>(c);
    // Must come before the range test, since 0x1E is itself below 0x20.
    if (b == 0x1E) {
      out += "<RS>";
    } else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      (void)std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void Check(const std::vector<Case>& cases, const TerminalText& settings) {
  for (const Case& c : cases) {
    // 65536 takes these short inputs whole, 1 cuts inside every escape sequence and multibyte
    // character, and 3 puts the cuts at other places. The output must be the same for all three.
    for (const std::size_t block : {std::size_t{1 << 16}, std::size_t{1}, std::size_t{3}}) {
      const std::string got = Translated(settings, c.input, block);
      EXPECT_EQ(Visible(got), Visible(c.want)) << c.name << ", in blocks of " << block;
    }
  }
}

// A character struck over itself is bold (1), an underscore before or after it underlines (8), and
// both give 9. A different character replaces the first. Neighbours of one style share a run: N
// and A both bold give one passage of 2 cells. A wide character is backed over with two backspaces
// and counts as 2 cells.
TEST(Terminal, Overstrike) {
  Check(
      {
          {"text alone", "plain\ttext\n", "plain\ttext\n"},
          {"bold", "N\bNA\bAME\n", "NA" + Styled(-1, -1, 1, 2) + "ME\n"},
          {"bold after text", "a N\bN b\n", "a " + kNew + "N" + Styled(-1, -1, 1, 1) + " b\n"},
          {"underline", "_\bx_\by\n", "xy" + Styled(-1, -1, 8, 2) + "\n"},
          {"underline after", "x\b_\n", "x" + Styled(-1, -1, 8, 1) + "\n"},
          {"bold and underline", "_\bX\bX\n", "X" + Styled(-1, -1, 9, 1) + "\n"},
          {"UTF-8", "\xC3\x9C\b\xC3\x9C\n", "\xC3\x9C" + Styled(-1, -1, 1, 1) + "\n"},
          {"a wide character", "\xE6\xBC\xA2\b\b\xE6\xBC\xA2\n",
           "\xE6\xBC\xA2" + Styled(-1, -1, 1, 2) + "\n"},
          {"a mark with its letter", "e\xCC\x81\b_\n", "e\xCC\x81" + Styled(-1, -1, 8, 1) + "\n"},
          {"a bullet: what the terminal shows last", "+\bo item\n", "o item\n"},
          {"a backspace over nothing", "\bab\bc\n", "ac\n"},
      },
      Fresh());
}

// Attributes add up as bits: bold 1, faint 2, italic 4, underline 8, reverse 16, strike 32, so
// 1;3;4;9 gives 1+4+8+32 = 45. A direct colour is 0x1000000 plus its RGB bytes, so 1,2,3 is
// 0x1010203. In a line with a run, a tab becomes spaces up to the next multiple of 8: after one
// cell, seven.
TEST(Terminal, SelectGraphicRendition) {
  Check(
      {
          {"red, reset", "\033[31mred\033[0m rest\n", "red" + Styled(1, -1, 0, 3) + " rest\n"},
          {"bright, and a background", "\033[91;102mx\033[m\n", "x" + Styled(9, 10, 0, 1) + "\n"},
          {"the 256", "\033[38;5;196;48;5;21mx\033[39;49m\n", "x" + Styled(196, 21, 0, 1) + "\n"},
          {"direct", "\033[38;2;1;2;3mx\033[0m\n", "x" + Styled(0x1010203, -1, 0, 1) + "\n"},
          {"direct, colons", "\033[38:2::1:2:3mx\033[0m\n",
           "x" + Styled(0x1010203, -1, 0, 1) + "\n"},
          {"direct, colons, no space", "\033[48:2:1:2:3;1mx\033[0m\n",
           "x" + Styled(-1, 0x1010203, 1, 1) + "\n"},
          {"the attributes and their resets", "\033[1;3;4;9mx\033[22;23;24;29my\n",
           "x" + Styled(-1, -1, 45, 1) + "y\n"},
          {"faint, reverse", "\033[2;7mx\033[0m\n", "x" + Styled(-1, -1, 18, 1) + "\n"},
          {"every underline style", "\033[4:3mx\033[4:0my\033[21mz\033[24m\n",
           "x" + Styled(-1, -1, 8, 1) + "y" + kNew + "z" + Styled(-1, -1, 8, 1) + "\n"},
          {"blink: nothing", "\033[5mx\033[25m\n", "x\n"},
          {"conceal: spaces", "\033[8mpw\033[28m!\n", "  !\n"},
          {"the style goes on to the next line", "\033[31ma\nb\033[0m\n",
           "a" + Styled(1, -1, 0, 1) + "\nb" + Styled(1, -1, 0, 1) + "\n"},
          {"wide characters' cells", "\033[31m\xE6\xBC\xA2\xE5\xAD\x97\033[0m\n",
           "\xE6\xBC\xA2\xE5\xAD\x97" + Styled(1, -1, 0, 4) + "\n"},
          {"a tab after a run", "\033[1mx\033[0m\ty\n", "x" + Styled(-1, -1, 1, 1) + "       y\n"},
      },
      Fresh());
}

// Cells are overwritten in place: "done" covers the first four cells of "progress 50%" and leaves
// "doneress 50%". Columns count from 1, so 6G after "abc" leaves two blanks before the x. A
// sequence that CAN breaks off has no effect, and its remaining "m" prints as text.
TEST(Terminal, WhatPrintsNothing) {
  Check(
      {
          {"cursor, modes, titles, charsets",
           "a\033[2Jb\033[?25lc\033]0;title\007d\033(Be\033[5Af\033Pq#0\033\\g\n", "abcdefg\n"},
          {"erase to the line's end", "abc\033[2D\033[K\n", "a\n"},
          {"carriage returns: the last write of each cell", "progress 10%\rprogress 50%\rdone\n",
           "doneress 50%\n"},
          {"a rewrite erased first", "long text\r\033[Kshort\n", "short\n"},
          {"CR LF", "a\r\nb\r\n", "a\nb\n"},
          {"a column", "abc\033[6Gx\n", "abc  x\n"},
          {"a lone ESC at the end", "abc\033", "abc"},
          {"CAN ends a sequence", "\033[31\030mx\n", "mx\n"},
          {"ESC starts anew", "\033\033[1mx\033[0m\n", "x" + Styled(-1, -1, 1, 1) + "\n"},
          {"an OSC that a line end cuts", "\033]8;;http://x/\nnext\n", "\nnext\n"},
          {"OSC in OSC", "\033]0;a\033]8;;http://x/\033\\l\033]8;;\007\n",
           "l" + Styled(-1, -1, 0, 1, "http://x/") + "\n"},
          {"a huge parameter", "\033[99999999999mx\n", "x\n"},
      },
      Fresh());
}

// Lines numbered "L001\n" and on.
std::string Numbered(int from, int to) {
  // Both ends are included; numbers up to 999 give lines of five bytes.
  std::string lines;
  for (int i = from; i <= to; ++i) {
    char line[16];
    (void)std::snprintf(line, sizeof line, "L%03d\n", i);
    lines += line;
  }
  return lines;
}

// A move up keeps the column, hence the five blanks before "replaced?". A line end above the last
// row steps down to the existing row instead of adding one, so "line2" ends without a line end.
// After 101 lines, L001 is already out, so a move up by 101 stops at L002 and the erase empties
// that row.
TEST(Terminal, TheScreenOfTheLastLines) {
  Check(
      {
          {"a move up and an erase: the line above rewritten, its column kept",
           "line1\nline2\033[1A\033[2Kreplaced?\n", "     replaced?\nline2"},
          {"up, to its start, and down by a line end", "a\nb\n\033[2A\rA\n", "A\nb\n"},
          {"down again", "a\nb\nc\033[2A\033[2B!\n", "a\nb\nc!\n"},
          {"down stays at the foot", "a\033[5Bb\n", "ab\n"},
          {"up stays at the top", "a\nb\033[9Ac\n", "ac\nb"},
          {"the rows' starts, up and down", "one\ntwo\033[F1\033[E2\n", "1ne\n2wo\n"},
          {"reverse index, index", "ab\ncd\033Mx\033Dy\n", "abx\ncd y\n"},
          {"index at the foot: a line of its own", "ab\033Dcd\n", "ab\n  cd\n"},
          // (the line that an index ended is still the file's line: its
          // controls are read by the parser, whatever block they come in)
          {"index, then controls", "a\n\033D\016\002\n", "a\n\n\n"},
          {"erase below: the rows under the cursor go", "a\nb\nc\n\033[2A\033[Jz\n", "a\nz\n"},
          {"erase below at the end: no line left", "a\nb\n\033[1A\033[J", "a\n"},
          {"erase above and all: the scrollback keeps them", "a\nb\033[1J\033[2Jc\n", "a\nbc\n"},
          {"a form feed kept", "a\fb\033[1A\rA\n", "A\fb"},
          {"a styled row rewritten", "\033[31mred\033[0m\nplain\033[1A\033[1G\033[1mB\033[0m\n",
           "B" + Styled(-1, -1, 1, 1) + "ed" + Styled(1, -1, 0, 2) + "\nplain"},
          {"a link on a row that is come back to",
           "\033]8;;http://u\007a\033]8;;\007\nb\033[1A\033[2Gc\n",
           "a" + Styled(-1, -1, 0, 1, "http://u") + "c\nb"},
          {"a tab and a wide character unfolded",
           "a\t\xE6\xBC\xA2"
           "b\n\033[1A\033[12Gx\n",
           "a       \xE6\xBC\xA2"
           "bx\n"},
          // (past the screen: L001 scrolled off before the move up, fixed)
          {"what scrolls off is fixed", Numbered(1, 101) + "\033[101A\033[2K\n",
           Numbered(1, 1) + "\n" + Numbered(3, 101)},
          {"far lines of text alone, and a move up", Numbered(1, 300) + "\033[1A\033[2Kz\n",
           Numbered(1, 299) + "z\n"},
      },
      Fresh());
  // A passage stands where the cursor is: the rows before it go first.
  Check({{"a passage after a move up", "a\nb\033[1Ax\036 p \036y\n", "ax\nb\036 p \036y\n"}},
        Fresh(true, true));
}

// A link forces the long form even with no colour, and a link over two lines gives a run on each
// line. The scheme is matched whole and in either case: HTTPS is taken, httpx is not.
TEST(Terminal, Links) {
  Check(
      {
          {"OSC 8", "\033]8;;https://example.com/\033\\link\033]8;;\033\\ after\n",
           "link" + Styled(-1, -1, 0, 4, "https://example.com/") + " after\n"},
          {"a URI escaped for PostScript", "\033]8;id=1;http://x/(a)\\\xC3\xA9\007l\033]8;;\007\n",
           "l" + Styled(-1, -1, 0, 1, "http://x/\\(a\\)\\\\\\303\\251") + "\n"},
          {"a link over two lines", "\033]8;;http://u\007a\nb\033]8;;\007\n",
           "a" + Styled(-1, -1, 0, 1, "http://u") + "\nb" + Styled(-1, -1, 0, 1, "http://u") +
               "\n"},
          {"mail, ftp, a scheme in capitals",
           "\033]8;;mailto:a@b\007m\033]8;;ftp://f\007f\033]8;;HTTPS://x\007h\033]8;;\007\n",
           "m" + Styled(-1, -1, 0, 1, "mailto:a@b") + "f" + Styled(-1, -1, 0, 1, "ftp://f") + "h" +
               Styled(-1, -1, 0, 1, "HTTPS://x") + "\n"},
      },
      Fresh());
  // A link elsewhere than the web or mail: its text, and no link.
  for (const char* uri :
       {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "vbscript:x",
        "smb://host/share", "ssh://host", "/etc/passwd", "httpx://x", "http"}) {
    // With the link refused and no style set, the text is plain and no passage at all is expected.
    Check({{uri, std::string("\033]8;;") + uri + "\033\\x\033]8;;\033\\ y\n", "x y\n"}}, Fresh());
  }
}

// With passages off, 0x1E becomes the visible symbol U+241E, or "?" in Latin-1, so input cannot
// open a passage. With them on, the bytes between two marks go through untouched: the bold
// sequence inside one leaves the b after it plain. A run still open is closed before the passage.
TEST(Terminal, PassagesAndSeparators) {
  Check({{"0x1E prints", "a\036b\n",
          "a\xE2\x90\x9E"
          "b\n"}},
        Fresh());
  Check({{"0x1E prints, Latin-1", "a\036\xE9\b\xE9\n",
          "a?" + kNew + "\xE9" + Styled(-1, -1, 1, 1) + "\n"}},
        Fresh(false));
  Check(
      {{"a passage whole", "a\036 1 setgray\n\033[1m \036b\n", "a\036 1 setgray\n\033[1m \036b\n"},
       {"a passage after a run", "\033[1mx\036 y \036\033[0m\n",
        "x" + Styled(-1, -1, 1, 1) + "\036 y \036\n"}},
      Fresh(true, true));
}

// In UTF-8 a control c becomes the symbol U+2400 + c, so ESC (0x1B) is U+241B, and DEL is U+2421.
// Latin-1 uses caret notation instead. Tabs and line ends keep their function.
TEST(Terminal, Raw) {
  Check({{"every control a symbol", "a\033[1m\b\r\177\t\n",
          "a\xE2\x90\x9B[1m\xE2\x90\x88\xE2\x90\x8D\xE2\x90\xA1\t\n"}},
        Fresh(true, false, true));
  Check({{"in Latin-1", "a\033[1m\b\r\177\n", "a^[[1m^H^M^?\n"}}, Fresh(false, false, true));
}

TEST(Terminal, HostileInputEndsCleanly) {
  // 10,000 parameters cost no more than 32: the bold ones read, the rest dropped.
  std::string many = "\033[";
  for (int i = 0; i < 10000; ++i) many += "1;";
  // The 31 stands after the parameters that are kept, so the expected run is bold with no red.
  many += "31mx\033[0m\n";
  EXPECT_EQ(Visible(Translated(Fresh(), many, 4096)), Visible("x" + Styled(-1, -1, 1, 1) + "\n"));

  // A million colours: each cell a run of its own, the text all there.
  std::string colours;
  // Neighbouring cells always differ in colour number, so no two can join into one run.
  for (int i = 0; i < 1000000; ++i) colours += "\033[38;5;" + std::to_string(i % 256) + "mx";
  colours += "\033[0m\n";
  const std::string out = Translated(Fresh(), colours, 65536);
  // Counting works because the passages' own words hold no x.
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 1000000);
  EXPECT_EQ(out.back(), '\n');

  // An OSC, a DCS and a CSI never ended: the text after the line end prints.
  for (const std::string opening : {"\033]8;;http://x/", "\033P1;2|", "\033[1;2;3"}) {
    // Only the line after is checked, since some of the y's may print: in the CSI case the first y
    // is a final byte and ends the sequence.
    const std::string unended = opening + std::string(100000, 'y') + "\nafter\n";
    const std::string got = Translated(Fresh(), unended, 4096);
    EXPECT_NE(got.find("after\n"), std::string::npos) << Visible(opening);
  }

  // A line of more cells than are held goes out in parts, all of it.
  const std::string wide = "\033[1m" + std::string(3 * kMostCells, 'z') + "\033[0m\n";
  // Where the line is divided is left open here, so the z's are counted instead of comparing the
  // whole text.
  const std::string parts = Translated(Fresh(), wide, 65536);
  EXPECT_EQ(std::count(parts.begin(), parts.end(), 'z'), 3 * kMostCells);

  // Random bytes: the parser never leaves a state without its way out.
  std::string noise;
  unsigned seed = 7;
  for (int i = 0; i < 200000; ++i) {
    // The fixed seed gives the same bytes on each run, and unsigned overflow wraps by definition.
    // Bits 16 to 23 are used because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245 + 12345;
    noise += static_cast<char>(seed >> 16);
  }
  noise += "\033\\\030\033[0m\033]8;;\033\\\nlast\n";
  const std::string end = Translated(Fresh(), noise, 1000);
  EXPECT_EQ(end.substr(end.size() - 5), "last\n");
}

}  // namespace
