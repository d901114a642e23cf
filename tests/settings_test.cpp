// SPDX-License-Identifier: MIT
#include "settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds word lists to the command line reader and number texts to the two number readers, and
// compares what comes back with tables. Parse runs ReadCommandLine on fresh settings and returns
// its result and the settings together. Describe turns the settings into one line, so each table
// row checks every field it prints, including those that should have stayed at their defaults.
// Refused lines are judged by the error, the option letter and the offending value instead.
struct ParsedLine {
  CommandLineResult result;
  PageSettings settings;
};

// The argument array holds pointers into words, not copies. A caller that reads result.value or
// result.argument afterwards has to keep its words alive, in case the result points at them.
ParsedLine Parse(const std::vector<std::string>& words) {
  // The program's name takes the first place, as in main, so the table rows list only what follows
  // it.
  std::vector<const char*> arguments = {"velk"};
  for (const std::string& word : words) {
    arguments.push_back(word.c_str());
  }
  ParsedLine parsed;
  parsed.result =
      ReadCommandLine(static_cast<int>(arguments.size()), arguments.data(), parsed.settings);
  return parsed;
}

// The fields come in a fixed order, each after its option letter. std::to_string writes the scales
// with six decimals, hence "1.000000". N is followed by two numbers, the tray and whether one was
// given: "n 2" shows as "N 2 1", and the default is "N 0 0".
std::string Describe(const PageSettings& s) {
  return "L " + std::to_string(s.LeftMargin) + " T " + std::to_string(s.TopofPagePoints) + " B " +
         std::to_string(s.BottomPageLimit) + " P " + std::to_string(s.TypefacePointSize) + " D " +
         std::to_string(s.Leading) + " R " + std::to_string(s.PageOrientationAngle) + " X " +
         std::to_string(s.PageTranslateX) + " " + std::to_string(s.PageTranslateY) + " F " +
         s.TypeFaceFont + " S " + std::to_string(s.ScalingX) + " " + std::to_string(s.ScalingY) +
         " C " + std::to_string(s.XColWidth) + " N " + std::to_string(s.Npapertray) + " " +
         std::to_string(s.Upapertray);
}

// Lies outside the 16-bit range of -32768 to 32767, so no integer read can be mistaken for it; no
// row of the real number table expects it as a value either.
constexpr int kNoNumber = -99999;

// A changed default has to be changed here and also in the rows below, which spell out the whole
// line.
const char* const kDefaults =
    "L 54 T 720 B 54 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0";

struct Case {
  std::vector<std::string> arguments;
  const char* settings;  // as Describe writes them
};

// The first letter of a word decides, in either case, so "Left" is L and "fonts.txt" is F with the
// next word as its font. X and S take two values, the others one. A word that begins with no
// option letter is skipped without taking a value: after "-L" the "30" is looked at, and skipped,
// by itself.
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
      // What follows a number is ignored.
      {{"P", "10pt", "L", " -5", "S", ".5x", "+2"},
       "L -5 T 720 B 54 P 10 D 12 R 0 X 0 0 F Courier S 0.500000 2.000000 C 56 N 0 0"},
      // A leading of 0 prints every line on one baseline, but prints.
      {{"D", "0"}, "L 54 T 720 B 54 P 12 D 0 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0"},
      // --help and --version count only where an option could stand.
      {{"F", "--help"},
       "L 54 T 720 B 54 P 12 D 12 R 0 X 0 0 F --help S 1.000000 1.000000 C 56 N 0 0"},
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
      {{"B", "800", "T", "10"},
       "L 54 T 10 B 800 P 12 D 12 R 0 X 0 0 F Courier S 1.000000 1.000000 C 56 N 0 0"},
      {{"F", "012345678901234567890123456789012345678"},
       "L 54 T 720 B 54 P 12 D 12 R 0 X 0 0 F 012345678901234567890123456789012345678 S 1.000000 "
       "1.000000 C 56 N 0 0"},
  };
  for (const Case& c : cases) {
    const ParsedLine parsed = Parse(c.arguments);
    std::string words;
    // The brackets keep empty words and the borders between words visible in a failure message.
    for (const std::string& word : c.arguments) words += "[" + word + "]";
    EXPECT_EQ(parsed.result.error, CommandLineError::None) << words;
    EXPECT_EQ(Describe(parsed.settings), c.settings) << words;
  }
}

// The letter is reported as it was typed, so "d" stays lower case, and values_needed is what the
// option takes in all: 2 for S even when one value is there. Integers are cut to 16 bits before
// the zero test, so a type size of 65536 is refused as 0. Both scales must lie between 0.01 and
// 100 in magnitude. A font name of 40 characters is too long; the test above takes one of 39.
TEST(ReadCommandLine, ValuesThatCannotBePrintedAreRefused) {
  struct Refusal {
    std::vector<std::string> arguments;
    CommandLineError error;
    char option;
    int values_needed;
    const char* value;  // the value named, where one is
  };
  using E = CommandLineError;
  const Refusal cases[] = {
      {{"L"}, E::MissingValue, 'L', 1, nullptr},
      {{"P", "10", "d"}, E::MissingValue, 'd', 1, nullptr},
      {{"F"}, E::MissingValue, 'F', 1, nullptr},
      {{"n"}, E::MissingValue, 'n', 1, nullptr},
      {{"S", "1"}, E::MissingValue, 'S', 2, nullptr},
      {{"x"}, E::MissingValue, 'x', 2, nullptr},
      {{"F", "0123456789012345678901234567890123456789"}, E::FontNameTooLong, 'F', 1, nullptr},
      // Two file names: the second is the value of the option the first names.
      {{"draft.txt", "notes.txt"}, E::NotANumber, 'd', 1, "notes.txt"},
      {{"paper.txt", "notes.txt"}, E::NotANumber, 'p', 1, "notes.txt"},
      {{"chapters.txt", "notes.txt"}, E::NotANumber, 'c', 1, "notes.txt"},
      // A value glued to its letter: P is L's value.
      {{"L30", "P", "10"}, E::NotANumber, 'L', 1, "P"},
      {{"t", "- 5"}, E::NotANumber, 't', 1, "- 5"},
      {{"B", ""}, E::NotANumber, 'B', 1, ""},
      {{"R", "ninety"}, E::NotANumber, 'R', 1, "ninety"},
      {{"N", "+"}, E::NotANumber, 'N', 1, "+"},
      {{"X", "1", "y"}, E::NotANumber, 'X', 2, "y"},
      {{"X", "x", "1"}, E::NotANumber, 'X', 2, "x"},
      {{"S", "nan", "1"}, E::NotANumber, 'S', 2, "nan"},
      {{"S", "1", "."}, E::NotANumber, 'S', 2, "."},
      // Values that read as numbers no interpreter can print with.
      {{"P", "0"}, E::ZeroTypeSize, 'P', 1, "0"},
      {{"p", "65536"}, E::ZeroTypeSize, 'p', 1, "65536"},
      {{"C", "0"}, E::ZeroTabWidth, 'C', 1, "0"},
      {{"C", "-65536"}, E::ZeroTabWidth, 'C', 1, "-65536"},
      {{"S", "0", "1"}, E::ScaleOutOfRange, 'S', 2, "0"},
      {{"S", "1e-400", "1"}, E::ScaleOutOfRange, 'S', 2, "1e-400"},
      {{"S", "1", "1e-9"}, E::ScaleOutOfRange, 'S', 2, "1e-9"},
      {{"S", "1", "-0.0000004"}, E::ScaleOutOfRange, 'S', 2, "-0.0000004"},
      {{"S", "0x10", "1"}, E::ScaleOutOfRange, 'S', 2, "0x10"},
      {{"S", "1e400", "1"}, E::ScaleOutOfRange, 'S', 2, "1e400"},
      {{"S", "0.00999", "1"}, E::ScaleOutOfRange, 'S', 2, "0.00999"},
      {{"S", "1", "-100.001"}, E::ScaleOutOfRange, 'S', 2, "-100.001"},
      {{"S", "1e39", "1"}, E::ScaleOutOfRange, 'S', 2, "1e39"},
      {{"S", "-4.983", "1e6"}, E::ScaleOutOfRange, 'S', 2, "1e6"},
  };
  for (const Refusal& c : cases) {
    std::string words;
    for (const std::string& word : c.arguments) words += "[" + word + "]";
    const CommandLineResult result = Parse(c.arguments).result;
    EXPECT_EQ(result.error, c.error) << words;
    EXPECT_EQ(result.option, c.option) << words;
    EXPECT_EQ(result.values_needed, c.values_needed) << words;
    // A null value marks the rows where no value is compared: those with a value missing, and the
    // font name that is too long.
    if (c.value != nullptr) {
      EXPECT_STREQ(result.value, c.value) << words;
    }
  }
  // The ends of the range are taken, of either sign.
  EXPECT_EQ(Parse({"S", "0.01", "-0.01"}).result.error, E::None);
  // Both ends belong to the range: 100 passes here, while 100.001 is refused in the table.
  EXPECT_EQ(Parse({"S", "100", "-1e2"}).result.error, E::None);
}

// The L that ends the third row has no value, yet gives no error, because reading has stopped at
// --help. The match is exact, case included, so "--helpme" and "--Help" are skipped like other
// unknown words. After L, --help is taken as its value and fails as a number.
TEST(ReadCommandLine, HelpAndVersionStopTheReadingWhereAnOptionCouldStand) {
  const struct {
    std::vector<std::string> arguments;
    CommandLineRequest request;
    CommandLineError error;
  } cases[] = {
      {{"--help"}, CommandLineRequest::Help, CommandLineError::None},
      {{"--version"}, CommandLineRequest::Version, CommandLineError::None},
      {{"P", "10", "--help", "L"}, CommandLineRequest::Help, CommandLineError::None},
      {{"-h", "-help", "--helpme", "--Help"}, CommandLineRequest::Document, CommandLineError::None},
      {{"L", "--help"}, CommandLineRequest::Document, CommandLineError::NotANumber},
  };
  for (const auto& c : cases) {
    const CommandLineResult result = Parse(c.arguments).result;
    EXPECT_EQ(result.request, c.request) << c.arguments[0];
    EXPECT_EQ(result.error, c.error) << c.arguments[0];
  }
}

// PostScript ends a name at white space or at one of ( ) < > [ ] { } / %. Control characters, DEL
// and bytes above ASCII are refused too. The second list holds punctuation that may stand in a
// name, and the empty name, which is taken.
TEST(ReadCommandLine, AFontNameMustBeOnePostScriptName) {
  // Written after a slash into the document's code: anything that would end
  // the name or start other code is refused.
  for (const char* name :
       {"Times Roman", "Courier F(INJECTED)= %", "Cour(ier", "/Courier", "{x", "Cour%x", "a)", "<a",
        "a>", "[a", "a]", "a}", "tab\there", "line\n", "\x7F", "\xC3\xA9"}) {
    // The list has a name so that its strings outlive the call, since result.argument is read
    // below.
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

// The result is the number modulo 65536, read as signed: 65541 - 65536 = 5, 32768 becomes -32768,
// and -32769 becomes 32767. Leading white space and one sign are taken, but a digit must follow
// the sign directly, so "- 5" is no number.
TEST(ReadInteger, KeepsTheLowSixteenBitsOfTheDigitRun) {
  const struct {
    const char* text;
    int value;  // kNoNumber where the text holds none
  } cases[] = {
      {"30", 30},
      {"  \t-12", -12},
      {"+7", 7},
      {"12abc", 12},
      {"abc", kNoNumber},
      {"", kNoNumber},
      {"- 5", kNoNumber},
      {"-", kNoNumber},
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
    // 99 is not expected by any row, so a call that reports a number without storing it fails.
    std::int16_t value = 99;
    const bool number = ReadInteger(c.text, value);
    EXPECT_EQ(number ? value : kNoNumber, c.value) << c.text;
  }
}

// Reading stops at the first character that does not fit: "0x10" is 0, "1,5" is 1, and "2e+" is 2
// because an exponent without digits is left out. A value too large for a double is reported as a
// number but stored as 0, which the scale check of the command line then refuses as out of range.
TEST(ReadReal, ReadsOnlyTheDecimalForm) {
  const struct {
    const char* text;
    double value;  // kNoNumber where the text holds none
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
      {"abc", kNoNumber},
      {"", kNoNumber},
      {".", kNoNumber},
      {"nan", kNoNumber},
      {"inf", kNoNumber},
      {"-infinity", kNoNumber},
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
    double value = 99;
    const bool number = ReadReal(c.text, value);
    // The comparison is exact, so "1E-1" has to give the very double that the literal 0.1 gives.
    EXPECT_EQ(number ? value : kNoNumber, c.value) << c.text;
  }
  double value = 1;
  // Equality cannot tell -0.0 from 0.0, so the sign bit is tested by itself. The value starts at
  // 1, whose sign bit is clear, so leaving it unset would fail as well.
  EXPECT_TRUE(ReadReal("-0x10", value) && std::signbit(value));
}

}  // namespace
