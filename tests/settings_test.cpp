#include "settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ParsedLine {
  CommandLineResult result;
  PageSettings settings;
};

ParsedLine Parse(const std::vector<std::string>& words) {
  std::vector<const char*> arguments = {"velk"};
  for (const std::string& word : words) {
    arguments.push_back(word.c_str());
  }
  ParsedLine parsed;
  parsed.result =
      ReadCommandLine(static_cast<int>(arguments.size()), arguments.data(), parsed.settings);
  return parsed;
}

std::string Describe(const PageSettings& s) {
  return "L " + std::to_string(s.LeftMargin) + " T " + std::to_string(s.TopofPagePoints) + " B " +
         std::to_string(s.BottomPageLimit) + " P " + std::to_string(s.TypefacePointSize) + " D " +
         std::to_string(s.Leading) + " R " + std::to_string(s.PageOrientationAngle) + " X " +
         std::to_string(s.PageTranslateX) + " " + std::to_string(s.PageTranslateY) + " F " +
         s.TypeFaceFont + " S " + std::to_string(s.ScalingX) + " " + std::to_string(s.ScalingY) +
         " C " + std::to_string(s.XColWidth) + " N " + std::to_string(s.Npapertray) + " " +
         std::to_string(s.Upapertray);
}

const char* const kDefaults =
    "L 54 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0";

struct Case {
  std::vector<std::string> arguments;
  const char* settings;  // as Describe writes them
};

TEST(ReadCommandLine, ArgumentListsGiveTheseSettings) {
  const Case cases[] = {
      {{}, kDefaults},
      {{"L", "30"}, "L 30 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0"},
      {{"Left", "30"},
       "L 30 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0"},
      {{"l", "30"}, "L 30 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0"},
      // Every letter, in both cases.
      {{"t",   "500", "B", "40",        "p", "10",  "D",   "11", "r",  "-90", "X",
        "612", "-3",  "f", "Helvetica", "s", "0.5", "2e0", "C",  "48", "n",   "2"},
       "L 54 T 500 B 40 P 10 D 11 R -90 X 612 -3 F Helvetica S 0.500000 2.000000 C 48 N 2 1"},
      // A value glued to its letter is not seen: P is L's value and 10 no option.
      {{"L30", "P", "10"},
       "L 0 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0"},
      // A leading minus sign makes no option, and what follows is skipped alone.
      {{"-L", "30"}, kDefaults},
      // Values are consumed whatever they look like.
      {{"F", "L", "P", "9"},
       "L 54 T 720 B 54 P 9 D 12 R 0 X 0 0 F L S 1.000000 1.000000 C 56 N 0 0"},
      {{"fonts.txt", "notes"},
       "L 54 T 720 B 54 P 12 D 12 R 0 X 0 0 F notes S 1.000000 1.000000 C 56 N 0 0"},
      // The last occurrence wins; N stays given.
      {{"N", "3", "L", "1", "l", "2", "n", "0"},
       "L 2 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 1"},
      // Empty arguments, digits, punctuation and high bytes are no options.
      {{"", "5", "/L", "\xCC", "L", "7"},
       "L 7 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0"},
      // No relation between values is tested.
      {{"B", "800", "P", "0", "C", "0"},
       "L 54 T 720 B 800 P 0 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 0 N 0 0"},
      {{"F", "012345678901234567890123456789012345678"},
       "L 54 T 720 B 54 P 12 D 12 R 0 X 0 0 F 012345678901234567890123456789012345678 S 1.000000 "
       "1.000000 C 56 N 0 0"},
  };
  for (const Case& c : cases) {
    const ParsedLine parsed = Parse(c.arguments);
    std::string words;
    for (const std::string& word : c.arguments) words += "[" + word + "]";
    EXPECT_EQ(parsed.result.error, CommandLineError::None) << words;
    EXPECT_EQ(Describe(parsed.settings), c.settings) << words;
  }
}

TEST(ReadCommandLine, MissingValuesAndLongFontNamesAreRefused) {
  struct Refusal {
    std::vector<std::string> arguments;
    CommandLineError error;
    char option;
    int values_needed;
  };
  const Refusal cases[] = {
      {{"L"}, CommandLineError::MissingValue, 'L', 1},
      {{"P", "10", "d"}, CommandLineError::MissingValue, 'd', 1},
      {{"F"}, CommandLineError::MissingValue, 'F', 1},
      {{"n"}, CommandLineError::MissingValue, 'n', 1},
      {{"S", "1"}, CommandLineError::MissingValue, 'S', 2},
      {{"x"}, CommandLineError::MissingValue, 'x', 2},
      {{"F", "0123456789012345678901234567890123456789"},
       CommandLineError::FontNameTooLong,
       'F',
       1},
  };
  for (const Refusal& c : cases) {
    const CommandLineResult result = Parse(c.arguments).result;
    EXPECT_EQ(result.error, c.error) << c.arguments[0];
    EXPECT_EQ(result.option, c.option) << c.arguments[0];
    EXPECT_EQ(result.values_needed, c.values_needed) << c.arguments[0];
  }
}

TEST(ReadCommandLine, AFontNameMustBeOnePostScriptName) {
  // Written after a slash into the document's code: anything that would end
  // the name or start other code is refused.
  for (const char* name :
       {"Times Roman", "Courier F(INJECTED)= %", "Cour(ier", "/Courier", "{x", "Cour%x", "a)", "<a",
        "a>", "[a", "a]", "a}", "tab\there", "line\n", "\x7F", "\xC3\xA9"}) {
    const std::vector<std::string> arguments = {"F", name};
    const CommandLineResult result = Parse(arguments).result;
    EXPECT_EQ(result.error, CommandLineError::FontNameNotAName) << name;
    EXPECT_STREQ(result.argument, name);
  }
  for (const char* name :
       {"Courier", "Times-Roman", "Helvetica-BoldOblique", "!#$&'*+,-.:;=?@", "\"^_`|~", ""}) {
    const ParsedLine parsed = Parse({"F", name});
    EXPECT_EQ(parsed.result.error, CommandLineError::None) << name;
    EXPECT_STREQ(parsed.settings.TypeFaceFont, name);
  }
}

TEST(ReadInteger, KeepsTheLowSixteenBitsOfTheDigitRun) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"30", 30},
      {"  \t-12", -12},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"65541", 5},
      {"32767", 32767},
      {"32768", -32768},
      {"-32768", -32768},
      {"-32769", 32767},
      {"65535", -1},
      {"99999999999999999999", -1},  // 10^20 - 1: its low 16 bits are all ones
      {"00000000000000000000000000000042", 42},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadInteger(c.text), c.value) << c.text;
  }
}

TEST(ReadReal, ReadsOnlyTheDecimalForm) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0.5", 0.5},
      {" -2.25", -2.25},
      {"+3", 3.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e2", 100.0},
      {"1E-1", 0.1},
      {"2e", 2.0},
      {"2e+", 2.0},
      {"1.5x", 1.5},
      {"abc", 0.0},
      {"", 0.0},
      {".", 0.0},
      {"nan", 0.0},
      {"inf", 0.0},
      {"-infinity", 0.0},
      {"0x10", 0.0},
      {"0X1p4", 0.0},
      {"00x10", 0.0},
      {"1,5", 1.0},
      // A number that overflows is no number the printer could take.
      {"1e400", 0.0},
      {"-1e400", 0.0},
      {"1e308", 1e308},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadReal(c.text), c.value) << c.text;
  }
  EXPECT_TRUE(std::signbit(ReadReal("-0x10")));
}

}  // namespace
