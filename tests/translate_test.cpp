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
      {"unmatched switch with no string open", "\x1E%x", "%x" + end},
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

TEST(TranslateBlock, ALongLineOpensOneLiteral) {
  const std::string line(100000, 'x');
  EXPECT_EQ(Body(line + "\n"), "(" + line + ") show newline\nshowpage restore\n");
  // More than 2^16 characters, cut into blocks: still one literal.
  const std::string longer(70000, 'y');
  EXPECT_EQ(TranslateToString(PageSettings(), longer, false, {4096}),
            "(" + longer + ") show\nshowpage restore\n");
}

TEST(TranslateBlock, OutputDoesNotDependOnHowInputIsCut) {
  std::string input =
      "Hi\t5 (net)\n\fA(b)\\\xE9\x1E"
      "0.5 setgray\n\x1E"
      "tail\n\x1E"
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
  const std::string input(kOutputBufferSize, '\xFF');
  std::string expected = "(";
  for (std::size_t i = 0; i < input.size(); ++i) expected += "\\377";
  expected += ") show\nshowpage restore\n";
  EXPECT_EQ(Body(input), expected);
}

}  // namespace
