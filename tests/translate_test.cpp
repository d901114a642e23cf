#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_output.h"

namespace {

using namespace std::string_literals;

std::string Body(const std::string& input, const PageSettings& settings = PageSettings()) {
  return TranslateToString(settings, input, false);
}

struct Case {
  const char* name;
  std::string input;
  std::string body;
};

TEST(TranslateBlock, InputBytesGiveThisBody) {
  const std::string end = "showpage restore\n";
  const std::string page_change =
      "showpage restore save\nleftmargin top moveto %  new page starting point\n";
  const Case cases[] = {
      {"empty input", "", end},
      {"a line", "Hello\n", "(Hello) show newline\n" + end},
      {"last line without a line feed", "Hi", "(Hi) show\n" + end},
      {"an empty line", "a\n\n", "(a) show newline\nnewline\n" + end},
      {"tab between words", "Hi\t5 (net)\n", "(Hi) show xtab (5 \\(net\\)) show newline\n" + end},
      {"tab at the start, twice", "\t\tx\n", "xtab xtab (x) show newline\n" + end},
      {"tab ends the text", "x\t\n", "(x) show xtab newline\n" + end},
      {"escapes", "A(b)\\\n", "(A\\(b\\)\\\\) show newline\n" + end},
      {"percent and tilde as they are", "100% ~\n", "(100% ~) show newline\n" + end},
      {"octal escapes", "\xE9\x7F\x80\xFF.\n", "(\\351\\177\\200\\377.) show newline\n" + end},
      {"a form feed first", "\fx", page_change + "(x) show\n" + end},
      {"a form feed in a line", "ab\fcd\n",
       "(ab) show\n" + page_change + "(cd) show newline\n" + end},
      {"form feed with no string open", "a\n\f", "(a) show newline\n" + page_change + end},
      {"other control bytes leave no trace",
       "a\r\b\x1b\x00\x1a\x01\x1f"
       "b\r\n"s,
       "(ab) show newline\n" + end},
      {"only dropped bytes", "\r\x1a\x00"s, end},
      {"embedded passage between lines",
       "a\n\x1E"
       "0.5 setgray\n\x1E"
       "b\n",
       "(a) show newline\n0.5 setgray\n(b) show newline\n" + end},
      {"embedded passage inside a literal",
       "ab\x1E)(\\\x1E"
       "cd\n",
       "(ab)(\\cd) show newline\n" + end},
      {"embedded mode copies every byte but the switch", "\x1E\t\f\r\x00\xE9(\n\x1E"s,
       "\t\f\r\x00\xE9(\n"s + end},
      {"two switches in a row",
       "a\x1E\x1E"
       "b",
       "(ab) show\n" + end},
      {"an unmatched switch runs to the end",
       "ab\x1E"
       "x\ny",
       "(abx\ny) show\n" + end},
      {"unmatched switch with no string open", "\x1E%x", "%x\n" + end},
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
  const std::string end = "showpage restore\n";
  const std::string page_change =
      "showpage restore save\nleftmargin top moveto %  new page starting point\n";
  const Case cases[] = {
      {"a name before a line feed", "text\n\x1E 0.5 setgray\x1E\nmore\n",
       "(text) show newline\n 0.5 setgray\nnewline\n(more) show newline\n" + end},
      {"a name before a tab", "\x1E 0.5 setgray\x1E\tx\n",
       " 0.5 setgray\nxtab (x) show newline\n" + end},
      {"a comment before a form feed", "p1\n\x1E % note\x1E\fp2\n",
       "(p1) show newline\n % note\n" + page_change + "(p2) show newline\n" + end},
      {"a comment before a line's text", "\x1E % note\x1Eword\n",
       " % note\n(word) show newline\n" + end},
      {"a comment at the end of the input", "a\n\x1E % note", "(a) show newline\n % note\n" + end},
      {"a passage that ends its line itself", "\x1E 1 setgray\n\x1Ex\n",
       " 1 setgray\n(x) show newline\n" + end},
      {"an empty passage", "\x1E\x1Ex\n", "(x) show newline\n" + end},
      {"inside a literal the passage is text",
       "ab\x1E % c\x1E"
       "cd\n",
       "(ab % ccd) show newline\n" + end},
      {"inside a literal, at the end of the input", "ab\x1E % c", "(ab % c) show\n" + end},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Body(c.input), c.body) << c.name;
    for (const std::size_t block : {1, 2, 3}) {
      EXPECT_EQ(TranslateToString(PageSettings(), c.input, false, {block}), c.body)
          << c.name << ", blocks of " << block;
    }
  }
}

TEST(TranslateBlock, NoLiteralHoldsMoreThanTheLimit) {
  const std::size_t limit = kLiteralLimit;
  const std::string x(limit, 'x');
  const std::string end = "showpage restore\n";
  const std::string page_change =
      "showpage restore save\nleftmargin top moveto %  new page starting point\n";
  const Case cases[] = {
      {"a literal at the limit", x + "\n", "(" + x + ") show newline\n" + end},
      {"one character more", x + "y\n", "(" + x + ") show\n(y) show newline\n" + end},
      {"twice the limit and one", x + x + "y",
       "(" + x + ") show\n(" + x + ") show\n(y) show\n" + end},
      // An escape is one character to the printer.
      {"escapes at the limit", x.substr(2) + "(\xE9" + ")\n",
       "(" + x.substr(2) + "\\(\\351) show\n(\\)) show newline\n" + end},
      {"cut by a tab", x + "\t" + x + "\n",
       "(" + x + ") show xtab (" + x + ") show newline\n" + end},
      {"cut by a form feed", x + "\f" + x + "y",
       "(" + x + ") show\n" + page_change + "(" + x + ") show\n(y) show\n" + end},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Body(c.input), c.body) << c.name;
    for (const std::size_t block : {1, 100, 4096}) {
      EXPECT_EQ(TranslateToString(PageSettings(), c.input, false, {block}), c.body)
          << c.name << ", blocks of " << block;
    }
  }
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
  // Long input is read in windows of many bytes; fed in blocks of one byte,
  // only the byte-at-a-time path sees it.  Each snippet lands at every offset
  // of a window, inside long plain runs.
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
  for (const std::string& snippet : snippets) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      const std::string input = std::string(64 + offset, 'a') + snippet + std::string(200, 'b');
      EXPECT_EQ(TranslateToString(PageSettings(), input, false),
                TranslateToString(PageSettings(), input, false, {1}))
          << "snippet " << testing::PrintToString(snippet) << " at offset " << offset;
    }
  }
}

TEST(TranslateBlock, OutputLargerThanTheBufferArrivesWhole) {
  // Every byte escaped: four times the input, several buffers' worth.
  const std::string line(4095, '\xFF');
  std::string input;
  std::string expected;
  std::string escaped;
  for (const char c : line) escaped += c == '\xFF' ? "\\377" : "";
  while (input.size() < kOutputBufferSize) {
    input += line + "\n";
    expected += "(" + escaped + ") show newline\n";
  }
  expected += "showpage restore\n";
  const bool same = Body(input) == expected;  // no megabytes of bytes in a failure
  EXPECT_TRUE(same);
}

}  // namespace
