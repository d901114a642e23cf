// SPDX-License-Identifier: MIT
#include "job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Compares tables of job options, paper names, character set names and log texts with the exact
// results wanted from the job code. An Options object parses one text into a CUPS option array,
// which it owns and frees at the end of its scope; its count and array then go to ChoosePaper or
// MapOptions. Size and Words flatten the results into one string, so a failed comparison shows the
// whole result at once. The PPD test writes its own file, and the other paper tests pass a null
// PPD.
struct Options {
  explicit Options(const char* text) : count(cupsParseOptions(text, 0, &options)) {}
  ~Options() { cupsFreeOptions(count, options); }
  // A copy would hold the same array, and both destructors would free it.
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  // Members are initialised in declaration order. Were count declared first, the parser would
  // store the array here and this null initialiser would then overwrite the pointer.
  cups_option_t* options = nullptr;  // before count, which fills it
  int count;
};

// Sizes are whole points, width first: {595, 842} gives "595x842". A paper that was not found
// shows as "0x0".
std::string Size(Paper paper) {
  return std::to_string(paper.width) + "x" + std::to_string(paper.height);
}

// Sizes with a unit become points at 72 to the inch, rounded to the nearest: 4x6in is 288x432, and
// 100x150mm is 283.46 by 425.20, so 283x425. Custom.288x432 has no unit and is already in points.
// The refused sizes are 0.1 inch, which is 7.2 points, and 999 inches, which is 71928.
TEST(PaperForName, EveryKindOfNameInAnyCase) {
  const struct {
    const char* name;
    const char* size;  // "0x0": no paper
  } cases[] = {
      {"a4", "595x842"},
      {"A4", "595x842"},
      {"iso_a4_210x297mm", "595x842"},
      {"iso-a4", "595x842"},
      {"letter", "612x792"},
      {"LETTER", "612x792"},
      {"na_letter_8.5x11in", "612x792"},
      {"na-letter", "612x792"},
      {"legal", "612x1008"},
      {"a5", "420x595"},
      {"Custom.4x6in", "288x432"},
      {"Custom.288x432", "288x432"},
      {"Custom.100x150mm", "283x425"},
      {"Custom.10x15cm", "283x425"},
      {"Custom.2x1in", "144x72"},
      {"oe_photo-l_3.5x5in", "252x360"},
      // No paper: not a name, too small, too large.
      {"Tray1", "0x0"},
      {"/*/*/*/*", "0x0"},
      {"a[5]", "0x0"},
      {"", "0x0"},
      {"Custom.0x0", "0x0"},
      {"Custom.0.1x0.1in", "0x0"},
      {"Custom.999x999in", "0x0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Size(PaperForName(c.name, nullptr)), c.size) << c.name;
  }
}

// The A4 of this PPD is 600x850, not the standard 595x842, so the result shows which source
// answered. Letter is not in the PPD and must still be found among the standard names.
TEST(PaperForName, TheQueuesOwnSizesComeFirstAndCrlfPpdsAreRead) {
  const std::string file = testing::TempDir() + "/velk-test.ppd";
  FILE* ppd_file = std::fopen(file.c_str(), "w");
  ASSERT_NE(ppd_file, nullptr);
  // A PPD with CRLF line ends, whose "Label" and "A4" are its own sizes.
  std::fputs(
      "*PPD-Adobe: \"4.3\"\r\n*FormatVersion: \"4.3\"\r\n*FileVersion: \"1.0\"\r\n"
      "*LanguageVersion: English\r\n*LanguageEncoding: ISOLatin1\r\n*PCFileName: \"TEST.PPD\"\r\n"
      "*Manufacturer: \"Test\"\r\n*Product: \"(Test)\"\r\n*ModelName: \"Test\"\r\n"
      "*ShortNickName: \"Test\"\r\n*NickName: \"Test\"\r\n*PSVersion: \"(3010) 0\"\r\n"
      "*OpenUI *PageSize: PickOne\r\n*DefaultPageSize: Label\r\n"
      "*PageSize Label: \"<</PageSize[144 72]>>setpagedevice\"\r\n"
      "*PageSize A4: \"<</PageSize[600 850]>>setpagedevice\"\r\n*CloseUI: *PageSize\r\n"
      "*DefaultPaperDimension: Label\r\n*PaperDimension Label: \"144 72\"\r\n"
      "*PaperDimension A4: \"600 850\"\r\n",
      ppd_file);
  // Closing writes out the buffered text; ppdOpenFile reads the file by name and could otherwise
  // find it empty or cut short.
  std::fclose(ppd_file);
  ppd_file_t* ppd = ppdOpenFile(file.c_str());
  ASSERT_NE(ppd, nullptr);
  EXPECT_EQ(Size(PaperForName("label", ppd)), "144x72");
  EXPECT_EQ(Size(PaperForName("A4", ppd)), "600x850");
  EXPECT_EQ(Size(PaperForName("letter", ppd)), "612x792");
  const Options none("");
  // With no job options the PPD's default, Label, wins over the system's a4.
  EXPECT_EQ(Size(ChoosePaper(none.count, none.options, ppd, "a4")), "144x72");
  ppdClose(ppd);
  std::remove(file.c_str());
}

// Each row leaves a later source in place that would give another size, so a wrong order shows. A
// value that names no paper is passed over: "media=tray1,a5" takes a5, and "PageSize=nonsense
// media=a5" goes on to media. The PPD is null here, so the queue's place in the order is tested by
// the PPD test above.
TEST(ChoosePaper, PageSizeThenMediaThenTheQueueThenTheSystemThenLetter) {
  const struct {
    const char* options;
    const char* system;
    const char* size;
  } cases[] = {
      {"", "", "612x792"},
      {"", "a4", "595x842"},
      {"", "no-such-paper", "612x792"},
      {"media=a5", "a4", "420x595"},
      {"media=tray1,a5", "a4", "420x595"},
      {"media=Letter,Tray1", "a4", "612x792"},
      {"PageSize=Legal media=a5", "a4", "612x1008"},
      {"PageSize=nonsense media=a5", "a4", "420x595"},
      {"media='/*/*/*/*'", "", "612x792"},
      {"media=Custom.4x6in", "", "288x432"},
  };
  for (const auto& c : cases) {
    const Options options(c.options);
    EXPECT_EQ(Size(ChoosePaper(options.count, options.options, nullptr, c.system)), c.size)
        << c.options;
  }
}

// The space is added only once the line holds something, so the result has no leading space and an
// empty first word leaves no trace.
std::string Words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    line += (line.empty() ? "" : " ") + word;
  }
  return line;
}

// The arguments are option letters and values for velk's command line. Courier is 0.6 of its size
// wide, so cpi=12 gives 10 points, and eight columns of it 48; at 12 points they are 57.6, so C
// 58. lpi=8 gives a leading of 72 / 8 = 9. page-top=100 puts the first baseline at 792 - 100 - 12
// = 680. R and X appear only for a turned page, where X moves the origin so that the page lands on
// the sheet again.
TEST(MapOptions, TextOptionsGiveTheseSettings) {
  const struct {
    const char* options;
    Paper paper;
    const char* arguments;
    std::size_t warnings;
  } cases[] = {
      {"", kLetter, "L 54 T 720 B 54 P 12 D 12 C 58 F Courier", 0},
      {"", {595, 842}, "L 54 T 770 B 54 P 12 D 12 C 58 F Courier", 0},
      {"cpi=12 lpi=8", kLetter, "L 54 T 722 B 54 P 10 D 9 C 48 F Courier", 0},
      {"landscape", kLetter, "L 54 T 540 B 54 P 12 D 12 C 58 F Courier R 90 X 612 0", 0},
      {"orientation-requested=5", kLetter, "L 54 T 540 B 54 P 12 D 12 C 58 F Courier R -90 X 0 792",
       0},
      {"orientation-requested=6", kLetter,
       "L 54 T 720 B 54 P 12 D 12 C 58 F Courier R 180 X 612 792", 0},
      {"page-left=100 page-top=100 page-bottom=300", kLetter,
       "L 100 T 680 B 300 P 12 D 12 C 58 F Courier", 0},
      {"velk-font=Times-Roman velk-tab=4", kLetter, "L 54 T 720 B 54 P 12 D 12 C 29 F Times-Roman",
       0},
      // prettyprint: the first line 1.6 leadings lower, below the header.
      {"prettyprint", kLetter, "L 54 T 701 B 54 P 12 D 12 C 58 F Courier", 0},
      {"prettyprint=false", kLetter, "L 54 T 720 B 54 P 12 D 12 C 58 F Courier", 0},
      // Hostile or broken values: each ignored with a warning.
      {"cpi=1e400 lpi=-3 page-left=99999 velk-tab=0x10", kLetter,
       "L 54 T 720 B 54 P 12 D 12 C 58 F Courier", 4},
      {"velk-font='Courier F(INJECTED)= %' orientation-requested=9", kLetter,
       "L 54 T 720 B 54 P 12 D 12 C 58 F Courier", 2},
      {"page-top=\"1 2\" cpi=\\\\ velk-tab=", kLetter, "L 54 T 720 B 54 P 12 D 12 C 58 F Courier",
       2},
      // A 2x1 inch label: the margins shrink, the first line above the bottom.
      {"", {144, 72}, "L 28 T 28 B 28 P 12 D 12 C 58 F Courier", 0},
  };
  for (const auto& c : cases) {
    const Options options(c.options);
    const JobSettings job = MapOptions(options.count, options.options, c.paper);
    EXPECT_EQ(Words(job.arguments), c.arguments) << c.options;
    // Only the number of warnings is fixed, so their wording can change.
    EXPECT_EQ(job.warnings.size(), c.warnings) << c.options << ": " << Words(job.warnings);
    EXPECT_EQ(job.error, "") << c.options;
  }
  const Options none("");
  // A sheet of 20 by 10 points must give an error, while the 144 by 72 label above still gets
  // settings.
  EXPECT_NE(MapOptions(none.count, none.options, {20, 10}).error, "");
  EXPECT_TRUE(MapOptions(none.count, none.options, kLetter).wrap);
  EXPECT_FALSE(MapOptions(none.count, none.options, kLetter).header);
  const Options pretty("prettyprint=yes");
  EXPECT_TRUE(MapOptions(pretty.count, pretty.options, kLetter).header);
  for (const char* off : {"wrap=false", "wrap=no", "wrap=off"}) {
    const Options options(off);
    EXPECT_FALSE(MapOptions(options.count, options.options, kLetter).wrap) << off;
  }  // no room for a line
}

// An unknown name still yields a usable prologue, utf8, and only the flag tells the caller.
// US-ASCII counts as known because its text is already valid UTF-8.
TEST(PrologueForCharset, IanaNamesInAnyCaseWithOrWithoutTheHyphen) {
  const struct {
    const char* charset;
    const char* prologue;
    bool known;
  } cases[] = {
      {"", "utf8", true},
      {"utf-8", "utf8", true},
      {"UTF8", "utf8", true},
      {"Utf-8", "utf8", true},
      {"us-ascii", "utf8", true},
      {"ISO-8859-1", "latin1", true},
      {"iso8859-1", "latin1", true},
      {"Latin1", "latin1", true},
      {"ISO_8859-1:1987", "latin1", true},
      {"koi8-r", "utf8", false},
      {"x\nERROR: forged", "utf8", false},
  };
  for (const auto& c : cases) {
    // Starting from the opposite of the wanted answer makes the test fail if the function leaves
    // the flag unset.
    bool known = !c.known;
    EXPECT_STREQ(PrologueForCharset(c.charset, known), c.prologue) << c.charset;
    EXPECT_EQ(known, c.known) << c.charset;
  }
}

// CUPS reads a filter's messages line by line and acts on prefixes such as "STATE:", so a line end
// inside a value would start a message of its own. Each control byte becomes one question mark.
TEST(Printable, NoValueMakesALineOfItsOwn) {
  EXPECT_EQ(Printable("x\nSTATE: +media-empty-error"), "x?STATE: +media-empty-error");
  EXPECT_EQ(Printable("a\rb\x7F\x01"), "a?b??");
  EXPECT_EQ(Printable("caf\xC3\xA9"), "caf\xC3\xA9");
  // Bytes that are no UTF-8 are escaped: stray, cut, overlong, surrogate, past U+10FFFF.
  EXPECT_EQ(Printable("in \xFF\xFE"
                      "4?y"),
            "in \\xFF\\xFE4?y");
  // E2 82 lacks its third byte, C0 AF is an overlong slash, ED A0 80 encodes the surrogate U+D800,
  // and F4 90 80 80 would be U+110000. The last four bytes are a valid U+1F600 and stay as they
  // are.
  EXPECT_EQ(Printable("\xE2\x82 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F\x98\x80"),
            "\\xE2\\x82 \\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \xF0\x9F\x98\x80");
  // The length is bounded: 2000 bytes come out as 1003.
  EXPECT_EQ(Printable(std::string(2000, 'x')).size(), 1003U);
}

}  // namespace
