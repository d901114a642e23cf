// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_output.h"

namespace {

using namespace std::string_literals;

std::string Body(const std::string& input, const PageSettings& settings = PageSettings()) {
  return TranslateToString(settings, input, false);
}

// The classifiers that this build and processor have.  The best is left
// chosen, as velk runs: a test that chose another calls this again after it.
std::vector<Classifier> Classifiers() {
  std::vector<Classifier> kinds;
  for (const Classifier kind : {Classifier::Portable, Classifier::Sse2, Classifier::Avx2}) {
    if (UseClassifier(kind)) kinds.push_back(kind);
  }
  UseClassifier(kinds.back());
  return kinds;
}

// The fast path's document for input, against the one byte at a time.
std::string OneByOne(const std::string& input) {
  return TranslateToString(PageSettings(), input, false, {}, TranslateBlockOneByOne);
}

// Where two documents differ, with some bytes around it.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + ": " + testing::PrintToString(got.substr(from, 80)) +
         " instead of " + testing::PrintToString(want.substr(from, 80));
}

struct Case {
  const char* name;
  std::string input;
  std::string body;
};

/// How every document's body ends, and the lines of a page change.
const std::string kEnd = "showpage restore\n";
const std::string kPageChange =
    "showpage restore save\nleftmargin top moveto %  new page starting point\n";

/// Each case's body, in one block and in blocks of each size, with every
/// classifier.
template <std::size_t N>
void ExpectBodies(const Case (&cases)[N], std::initializer_list<std::size_t> blocks) {
  for (const Classifier kind : Classifiers()) {
    UseClassifier(kind);
    for (const Case& c : cases) {
      EXPECT_EQ(Body(c.input), c.body) << c.name;
      for (const std::size_t block : blocks) {
        EXPECT_EQ(TranslateToString(PageSettings(), c.input, false, {block}), c.body)
            << c.name << ", blocks of " << block << ", classifier " << static_cast<int>(kind);
      }
    }
  }
  Classifiers();
}

TEST(TranslateBlock, InputBytesGiveThisBody) {
  const Case cases[] = {
      {"empty input", "", kEnd},
      {"a line", "Hello\n", "(Hello) show newline\n" + kEnd},
      {"last line without a line feed", "Hi", "(Hi) show\n" + kEnd},
      {"an empty line", "a\n\n", "(a) show newline\nnewline\n" + kEnd},
      {"tab between words", "Hi\t5 (net)\n", "(Hi) show xtab (5 \\(net\\)) show newline\n" + kEnd},
      {"tab at the start, twice", "\t\tx\n", "xtab xtab (x) show newline\n" + kEnd},
      {"tab ends the text", "x\t\n", "(x) show xtab newline\n" + kEnd},
      {"escapes", "A(b)\\\n", "(A\\(b\\)\\\\) show newline\n" + kEnd},
      {"percent and tilde as they are", "100% ~\n", "(100% ~) show newline\n" + kEnd},
      {"octal escapes", "\xE9\x7F\x80\xFF.\n", "(\\351\\177\\200\\377.) show newline\n" + kEnd},
      {"a form feed first", "\fx", kPageChange + "(x) show\n" + kEnd},
      {"a form feed in a line", "ab\fcd\n",
       "(ab) show\n" + kPageChange + "(cd) show newline\n" + kEnd},
      {"form feed with no string open", "a\n\f", "(a) show newline\n" + kPageChange + kEnd},
      {"other control bytes leave no trace",
       "a\r\b\x1b\x00\x1a\x01\x1f"
       "b\r\n"s,
       "(ab) show newline\n" + kEnd},
      {"only dropped bytes", "\r\x1a\x00"s, kEnd},
      {"embedded passage between lines",
       "a\n\x1E"
       "0.5 setgray\n\x1E"
       "b\n",
       "(a) show newline\n0.5 setgray\n(b) show newline\n" + kEnd},
      {"embedded passage inside a literal",
       "ab\x1E)(\\\x1E"
       "cd\n",
       "(ab)(\\cd) show newline\n" + kEnd},
      {"embedded mode copies every byte but the switch", "\x1E\t\f\r\x00\xE9(\n\x1E"s,
       "\t\f\r\x00\xE9(\n"s + kEnd},
      {"two switches in a row",
       "a\x1E\x1E"
       "b",
       "(ab) show\n" + kEnd},
      {"an unmatched switch runs to the end",
       "ab\x1E"
       "x\ny",
       "(abx\ny) show\n" + kEnd},
      {"unmatched switch with no string open", "\x1E%x", "%x\n" + kEnd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Body(c.input), c.body) << c.name;
  }
}

TEST(TranslateBlock, FormFeedWritesThePageSetupLines) {
  PageSettings settings;
  settings.PageTranslateX = 612;
  settings.PageOrientationAngle = 90;
  settings.ScalingX = 0.5;
  settings.Npapertray = 2;
  settings.Upapertray = 1;
  EXPECT_EQ(Body("a\fb", settings),
            "(a) show\n"
            "showpage restore save\n"
            "612 0 translate\n"
            "90 rotate\n"
            "0.500000 1.000000 scale\n"
            "% setpapertray code\n"
            "statusdict /setpapertray known\n"
            " {gsave statusdict begin 2 setpapertray end grestore} if\n"
            "leftmargin top moveto %  new page starting point\n"
            "(b) show\n"
            "showpage restore\n");
}

TEST(TranslateBlock, APassageEndsItsLastLineWhereNoLiteralIsOpen) {
  // What follows the passage must not fuse with its last name or fall into
  // its comment.
  const Case cases[] = {
      {"a name before a line feed", "text\n\x1E 0.5 setgray\x1E\nmore\n",
       "(text) show newline\n 0.5 setgray\nnewline\n(more) show newline\n" + kEnd},
      {"a name before a tab", "\x1E 0.5 setgray\x1E\tx\n",
       " 0.5 setgray\nxtab (x) show newline\n" + kEnd},
      {"a comment before a form feed", "p1\n\x1E % note\x1E\fp2\n",
       "(p1) show newline\n % note\n" + kPageChange + "(p2) show newline\n" + kEnd},
      {"a comment before a line's text", "\x1E % note\x1Eword\n",
       " % note\n(word) show newline\n" + kEnd},
      {"a comment at the end of the input", "a\n\x1E % note", "(a) show newline\n % note\n" + kEnd},
      {"a passage that ends its line itself", "\x1E 1 setgray\n\x1Ex\n",
       " 1 setgray\n(x) show newline\n" + kEnd},
      {"an empty passage", "\x1E\x1Ex\n", "(x) show newline\n" + kEnd},
      {"inside a literal the passage is text",
       "ab\x1E % c\x1E"
       "cd\n",
       "(ab % ccd) show newline\n" + kEnd},
      {"inside a literal, at the end of the input", "ab\x1E % c", "(ab % c) show\n" + kEnd},
  };
  ExpectBodies(cases, {1, 2, 3});
}

TEST(TranslateBlock, NoLiteralHoldsMoreThanTheLimit) {
  const std::size_t limit = kLiteralLimit;
  const std::string x(limit, 'x');
  const Case cases[] = {
      {"a literal at the limit", x + "\n", "(" + x + ") show newline\n" + kEnd},
      {"one character more", x + "y\n", "(" + x + ") show\n(y) show newline\n" + kEnd},
      {"twice the limit and one", x + x + "y",
       "(" + x + ") show\n(" + x + ") show\n(y) show\n" + kEnd},
      // An escape is one character to the printer.
      {"escapes at the limit", x.substr(2) + "(\xE9" + ")\n",
       "(" + x.substr(2) + "\\(\\351) show\n(\\)) show newline\n" + kEnd},
      {"cut by a tab", x + "\t" + x + "\n",
       "(" + x + ") show xtab (" + x + ") show newline\n" + kEnd},
      {"cut by a form feed", x + "\f" + x + "y",
       "(" + x + ") show\n" + kPageChange + "(" + x + ") show\n(y) show\n" + kEnd},
      // What a passage copies into an open literal is in that literal: the
      // literal is split at the next text byte, never inside the passage.
      {"a passage inside a literal",
       std::string(65000, 'a') + "\x1E" + std::string(1000, 'b') + "\x1E" + std::string(1000, 'c'),
       "(" + std::string(65000, 'a') + std::string(1000, 'b') + ") show\n(" +
           std::string(1000, 'c') + ") show\n" + kEnd},
      {"a passage after a literal at the limit", x + "\x1EXY\x1Ez\n",
       "(" + x + "XY) show\n(z) show newline\n" + kEnd},
      {"a passage that fills the literal", x.substr(3) + "\x1EXY\x1E" + "ab\n",
       "(" + x.substr(3) + "XYa) show\n(b) show newline\n" + kEnd},
      {"then a tab", x + "\x1EXY\x1E\t" + "a", "(" + x + "XY) show xtab (a) show\n" + kEnd},
      {"then another passage", x + "\x1EXY\x1E\x1Etail", "(" + x + "XYtail) show\n" + kEnd},
      {"a passage outside a literal counts nothing", "\x1E" + x + "\x1E" + x + "\n",
       x + "\n(" + x + ") show newline\n" + kEnd},
  };
  ExpectBodies(cases, {1, 100, 4096});
}

TEST(TranslateBlock, OutputDoesNotDependOnHowInputIsCut) {
  std::string input =
      "Hi\t5 (net)\n\fA(b)\\\xE9\x1E"
      "0.5 setgray\n\x1E"
      "tail\n\x1E"
      " % a comment\x1E"
      "\x1E"
      "open";
  const std::string whole = TranslateToString(PageSettings(), input);
  for (std::size_t block = 1; block <= input.size(); ++block) {
    EXPECT_EQ(TranslateToString(PageSettings(), input, true, {block}), whole)
        << "blocks of " << block;
  }
}

TEST(TranslateBlock, WindowsAgreeWithOneByteAtATime) {
  // Snippets at every offset of a window, inside long plain runs.
  std::vector<std::string> snippets = {
      ")(\\\t\n\n\txy\x01\xE9",  // bytes with no plain byte between them
      "a\fb\x1E"
      "0.5 setgray\n\x1E"
      "c",  // a page change and a passage inside a window
      "\n\n\n\f\f\x1E\x1E\t",
  };
  for (int value = 0; value < 256; ++value) {
    if (value != 0x1E) snippets.emplace_back(1, static_cast<char>(value));  // 0x1E: above
  }
  for (const Classifier kind : Classifiers()) {
    UseClassifier(kind);
    for (const std::string& snippet : snippets) {
      for (std::size_t offset = 0; offset < 64; ++offset) {
        const std::string input = std::string(64 + offset, 'a') + snippet + std::string(200, 'b');
        EXPECT_EQ(TranslateToString(PageSettings(), input, false), OneByOne(input))
            << "classifier " << static_cast<int>(kind) << ", snippet "
            << testing::PrintToString(snippet) << " at offset " << offset;
      }
    }
  }
  Classifiers();
}

TEST(TranslateBlock, EveryPathAgreesWithOneByteAtATime) {
  // Cases of a form feed and 160 bytes of text, with one byte value at the
  // same offset of the first two windows, for every value at every offset of
  // a window, in four places: in a literal, at the start of a line, after a
  // tab, in a passage.  A form feed ends a sub-block, so the windows are
  // counted from it.  In one block a case is the first two windows of a
  // sub-block; in blocks of a case, the first window is a sub-block of its
  // own and the second the start of a block's last bytes; then blocks cut at
  // random.
  constexpr std::size_t kCase = 161;
  std::string input;
  for (std::size_t context = 0; context < 4; ++context) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      for (int value = 0; value < 256; ++value) {
        std::string text(kCase - 1, static_cast<char>('a' + (offset + value) % 26));
        for (const std::size_t at : {offset, 64 + offset}) {
          text[at] = static_cast<char>(value);
          if (at == 0) continue;  // after the form feed: a line's start already
          if (context == 1) text[at - 1] = '\n';
          if (context == 2) text[at - 1] = '\t';
          if (context == 3) text[at - 1] = text[at + 1] = '\x1E';
        }
        // No passage runs on into the next case.
        if (std::count(text.begin(), text.end(), '\x1E') % 2 != 0) text.back() = '\x1E';
        input += '\f' + text;
      }
    }
  }
  std::vector<std::size_t> blocks;
  std::uint32_t seed = 1;
  for (int i = 0; i < 64; ++i) {
    seed = seed * 1103515245U + 12345U;
    blocks.push_back(1 + (seed >> 8) % 100000);
  }
  const std::string want = OneByOne(input);
  for (const Classifier kind : Classifiers()) {
    UseClassifier(kind);
    for (const auto& [cut, name] : {std::pair{std::vector<std::size_t>{}, "one block"},
                                    std::pair{std::vector<std::size_t>{kCase}, "blocks of a case"},
                                    std::pair{blocks, "blocks at random"}}) {
      const std::string got = TranslateToString(PageSettings(), input, false, cut);
      EXPECT_TRUE(got == want) << "classifier " << static_cast<int>(kind) << ", " << name << ", "
                               << FirstDifference(got, want);
    }
  }
  Classifiers();
}

TEST(TranslateBlock, OutputLargerThanTheBufferArrivesWhole) {
  // Every byte escaped: four times the input, several buffers' worth.
  const std::string line(4095, '\xFF');
  std::string input;
  std::string expected;
  std::string escaped;
  for (std::size_t i = 0; i < line.size(); ++i) escaped += "\\377";
  while (input.size() < kOutputBufferSize) {
    input += line + "\n";
    expected += "(" + escaped + ") show newline\n";
  }
  expected += "showpage restore\n";
  const bool same = Body(input) == expected;  // no megabytes of bytes in a failure
  EXPECT_TRUE(same);
}

}  // namespace
