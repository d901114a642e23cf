// SPDX-License-Identifier: MIT
// velk-print's options (options.h): the settings files, VELK_PRINT and the
// command line, each read by the same parser, the later winning.
#include "options.h"

#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "header_passage.h"

namespace {

// ---------------------------------------------------------------- texts

constexpr std::string_view kUsage =
    "Usage: velk-print [OPTION]... [FILE]...\n"
    "Print each FILE (standard input where there is none, or for -) through velk,\n"
    "with a header, laid out for the system's paper; to the default printer (lp)\n"
    "unless -d or -o says otherwise.\n"
    "\n"
    "  -d, --printer=DEST     print on queue DEST\n"
    "  -o, --output=FILE      write the document to FILE: PDF where it ends in .pdf\n"
    "                         (through Ghostscript), else PostScript; - for stdout\n"
    "      --format=ps|pdf    -o's document as PostScript or PDF, whatever its name\n"
    "  -#, --copies=N         N copies of the document\n"
    "      --sides=SIDES      one, long (two sides, turned on the long edge) or\n"
    "                         short; default: the printer's\n"
    "  -O, --lp-option=NAME=VALUE  any other option of lp's -o, such as\n"
    "                         job-hold-until=night (again for each)\n"
    "  -t, --title=TEXT       the job's name, and the header's where --header is not\n"
    "      --paper=NAME       a4, letter, legal, a3, a5, ... (the names of libpaper);\n"
    "                         default: the queue's, else the system's (paperconf)\n"
    "  -r, --landscape        the paper's long side across, the type as upright\n"
    "  -2, --two-up           two pages on a sheet (--up=2), -4 four\n"
    "      --up=N, --nup=N    N pages on a sheet: 1, 2, 4 or 8\n"
    "      --columns=N        N columns fit between the margins (default 80)\n"
    "      --lines=N          N lines a page (also --lines-per-page)\n"
    "      --grid=COLSxROWS   both, such as 132x66\n"
    "      --size=POINTS      the type's size, the columns following (--font-size)\n"
    "      --margins=LEN[:RIGHT:TOP:BOTTOM]  in points, or with mm, cm or in\n"
    "                         (also --margin)\n"
    "      --font=NAME        a monospaced PostScript font (default Courier)\n"
    "      --tab=N            tab stops every N columns (default 8)\n"
    "      --wrap=HOW         char (default): long lines wrap at the edge; word: at\n"
    "                         the last space or hyphen that fits\n"
    "      --no-wrap          cut long lines instead of wrapping them\n"
    "      --direction=DIR    auto (default): a line of Arabic or Hebrew reads right\n"
    "                         to left where its first letter does; ltr, rtl: all do\n"
    "      --header=TEXT      TEXT in the header instead of the file's name\n"
    "      --no-header        no header\n"
    "      --footer=TEXT      TEXT at the foot of each page\n"
    "  -n, --line-numbers     number each line\n"
    "      --pages=RANGES     print only these pages of each file, such as 2-3,7\n"
    "      --encoding=NAME    the files' encoding, any that iconv knows, or auto\n"
    "                         (guessed); default: UTF-8, guessed where it is not\n"
    "      --lang=LANG        Han characters in the forms of LANG (ja, ko, zh_CN,\n"
    "                         zh_TW) where the text does not say; default: locale\n"
    "      --passages         run the files' passages (PostScript between two 0x1E\n"
    "                         bytes) as velk does, instead of printing the byte\n"
    "      --raw              print every control byte as a symbol (the escape\n"
    "                         sequences, backspaces and carriage returns that\n"
    "                         otherwise print as a terminal shows them)\n"
    "      --highlight=LANG   source code in LANG, in colour, for every file and\n"
    "                         standard input (by default the files whose language\n"
    "                         highlight(1) knows by name or first line are)\n"
    "      --no-highlight     print source code plain\n"
    "      --style=NAME       paper (default), mono, or a theme of highlight's\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Options one always gives can stand in /etc/velk-print.conf and in\n"
    "~/.config/velk-print.conf ($XDG_CONFIG_HOME), one a line, and in VELK_PRINT;\n"
    "the command line wins.  They may be any but -o, --passages, --help and\n"
    "--version, which are the command line's alone.\n"
    "\n"
    "Examples:\n"
    "  velk-print notes.txt                 80 columns, a header, to the printer\n"
    "  velk-print -2 -n main.c -o main.pdf  two-up with line numbers, as a PDF\n"
    "  velk-print --grid 132x66 -r log.txt  a line printer's page\n"
    "  velk-print -# 2 --sides long -4 *.txt  two copies, four-up, both sides\n"
    "\n"
    "More in the manual: man velk-print\n";

constexpr std::string_view kVersion = "velk-print 2.2\nLicence: MIT\n";

// The messages in Parse spell these limits out as digits ("from 1 to 1000", "from 1 to 999"), so a
// limit and its message have to change together.
constexpr long kMostColumns = 1000;
constexpr long kMostRows = 1000;
constexpr long kMostTab = 100;
constexpr long kMostCopies = 999;

/// Where the options being read come from, for the messages: empty for
/// the command line, else "FILE:LINE: " or "VELK_PRINT: ".
std::string origin;

// The option is named by its long form however it was typed, so "-# 0" is reported as "--copies
// 0". With origin set, a message reads "velk-print: /etc/velk-print.conf:3: --tab 0: not a number
// of columns from 1 to 100". This prints and nothing more: the caller still has to return
// Parsed::Refused.
void Refuse(const char* option, const char* value, const char* why) {
  (void)std::fprintf(stderr, "velk-print: %s%s %s: %s\nTry 'velk-print --help'.\n", origin.c_str(),
                     option, value, why);
}

/// A whole number from least to most, the whole text; else false.
bool ReadCount(const char* text, long least, long most, long& value) {
  // strtol would skip leading blanks and take a sign, so the first character has to be a digit: "
  // 5", "+5", "-5" and the empty text all fail here.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtol sets errno to ERANGE on overflow but does not clear it on success, so an error left by
  // an earlier call would otherwise make a good number fail.
  errno = 0;
  // The number is stored before it is checked, so after false value may hold one that is out of
  // range. The callers here give up the whole parse in that case.
  value = std::strtol(text, &end, 10);
  // end stands at the first character that was not read: for "12x" that is the x, and the text is
  // refused rather than taken as 12.
  return errno == 0 && *end == 0 && value >= least && value <= most;
}

/// A length in points: a number, then pt (or nothing), mm, cm or in; from
/// 0 to most.
bool ReadLength(const std::string& text, double most, double& points) {
  // strtod also takes leading blanks, signs, "inf" and "nan". Asking for a digit or a point first
  // keeps these out, and is also what keeps a length from being negative, since only the upper
  // bound is tested below.
  if (text.empty() || ((text[0] < '0' || text[0] > '9') && text[0] != '.')) return false;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // What strtod did not read is the unit, so "2cm" leaves "cm". It must match exactly, in lower
  // case and without a space before it.
  const std::string_view unit = end;
  // Points to the unit, at 72 to the inch: 2cm is 2 * 72 / 2.54, about 56.7 points, and 10mm about
  // 28.3. An unknown unit gives 0, which the last line takes as the sign of failure; so does a
  // lone ".", of which strtod reads nothing.
  const double per = unit.empty() || unit == "pt" ? 1
                     : unit == "mm"               ? 72 / 25.4
                     : unit == "cm"               ? 72 / 2.54
                     : unit == "in"               ? 72
                                                  : 0;
  points = number * per;
  return per > 0 && std::isfinite(points) && points <= most;
}

/// "2-3,7,9-" as pairs of first and last page; false where it is no such list.
bool ReadPages(std::string_view text, std::vector<long>& pairs) {
  // Stands for "to the end" in an open range, and is also the highest page number accepted. It
  // fits a long of 32 bits too.
  constexpr long kLast = 2147483647;
  while (true) {
    // Without a comma, find gives npos and substr takes the rest as the last part. An empty part,
    // as in "2,,3" or after a final comma, has no dash and fails in ReadCount.
    const std::size_t comma = text.find(',');
    std::string part(text.substr(0, comma));
    const std::size_t dash = part.find('-');
    // The defaults are what a missing end means: "-5" becomes 1 to 5, and "9-" becomes 9 to kLast.
    long first = 1;
    long last = kLast;
    if (dash == std::string::npos) {
      if (!ReadCount(part.c_str(), 1, kLast, first)) return false;
      last = first;
    } else {
      // The split is at the first dash, so "1-2-3" leaves "2-3" as the second number, which
      // ReadCount refuses. A dash alone has neither end and is refused as well.
      const std::string from = part.substr(0, dash);
      const std::string to = part.substr(dash + 1);
      if (from.empty() && to.empty()) return false;
      if (!from.empty() && !ReadCount(from.c_str(), 1, kLast, first)) return false;
      if (!to.empty() && !ReadCount(to.c_str(), 1, kLast, last)) return false;
      if (last < first) return false;
    }
    // Each part adds exactly two numbers, so the list has an even length: "2-3,7,9-" gives 2, 3,
    // 7, 7, 9, kLast. The parts stay in the order given, neither sorted nor merged.
    pairs.push_back(first);
    pairs.push_back(last);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

/// A font name that velk and PostScript take as one name: printable ASCII
/// without the delimiters, at most 39 characters (velk's limit).
bool IsFontName(const std::string& name) {
  return !name.empty() && name.size() <= 39 && std::all_of(name.begin(), name.end(), [](char c) {
    // A byte beyond ASCII fails one of the two comparisons whether char is signed or not. They
    // also shut out a zero byte before strchr, which would find it as the end of its own list.
    return c > ' ' && c <= '~' && std::strchr("()<>[]{}/%", c) == nullptr;
  });
}

/// An encoding's name as iconv takes it: letters, digits and -_.:() alone.
bool IsEncodingName(const std::string& name) {
  // A slash is not among the characters, so a name with one of iconv's suffixes, such as
  // UTF-8//TRANSLIT, is refused.
  return !name.empty() && name.size() <= 64 &&
         name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
             "0123456789-_.:()") == std::string::npos;
}

/// lp's option NAME=VALUE: a name of letters, digits and '-', as IPP names them.
bool IsLpOption(const std::string& text) {
  const std::size_t equals = text.find('=');
  // The first character outside the name's set must be the first '=' itself. In
  // "job-hold-until=night" both are at 14; in "Sides=one" the capital S is at 0 but the '=' at 5,
  // so it is refused. The value after '=' is not looked at and may be empty.
  return equals != std::string::npos && equals > 0 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == equals;
}

/// A language whose forms of Han characters the prologue knows: Japanese,
/// Korean or Chinese, as a tag or a locale's name (ja, ko_KR, zh-Hant, zh_TW.UTF-8).
bool IsHanLanguage(std::string_view name) {
  constexpr const char* kHanTags[] = {"ja", "ko", "zh"};
  return std::any_of(std::begin(kHanTags), std::end(kHanTags), [&](const char* tag) {
    // rfind with position 0 tests the prefix alone. The third character must then end the tag, so
    // that "ko_KR" passes but "kok", another language, does not. Case counts here: "JA" is
    // refused.
    return name.rfind(tag, 0) == 0 && (name.size() == 2 || std::strchr("_-.@", name[2]) != nullptr);
  });
}

// The keywords that options take as values are compared through this, so "--format=PDF" and
// "--wrap=Word" work.
bool Same(const char* a, const char* b) {
  return strcasecmp(a, b) == 0;
}

/// One source of options, parsed into options; words[0] is a program name.
Parsed Parse(std::vector<std::string> words, bool files_allowed, Options& options) {
  // Options without a short letter get codes from 256 up, beyond any value of a char, so that they
  // cannot meet the letters and digits that getopt_long returns for the short ones.
  enum : int {
    kPaper = 256,
    kColumns,
    kLines,
    kGrid,
    kSize,
    kMargins,
    kFont,
    kTab,
    kWrap,
    kNoWrap,
    kDirection,
    kHeader,
    kNoHeader,
    kFooter,
    kPages,
    kEncoding,
    kLang,
    kPassages,
    kRaw,
    kHighlight,
    kNoHighlight,
    kStyle,
    kSides,
    kUp,
    kFormat,
    kHelp,
    kShowVersion
  };
  // With a null flag, getopt_long returns the last column, so two spellings with the same code (up
  // and nup, size and font-size) share one case below. It also takes an unambiguous start of a
  // name, so a new entry can make an abbreviation that worked before ambiguous. The row of nulls
  // ends the table and has to stay last.
  static const option kLong[] = {
      {"printer", required_argument, nullptr, 'd'},
      {"output", required_argument, nullptr, 'o'},
      {"format", required_argument, nullptr, kFormat},
      {"copies", required_argument, nullptr, '#'},
      {"sides", required_argument, nullptr, kSides},
      {"lp-option", required_argument, nullptr, 'O'},
      {"title", required_argument, nullptr, 't'},
      {"paper", required_argument, nullptr, kPaper},
      {"landscape", no_argument, nullptr, 'r'},
      {"up", required_argument, nullptr, kUp},
      {"nup", required_argument, nullptr, kUp},
      {"two-up", no_argument, nullptr, '2'},
      {"columns", required_argument, nullptr, kColumns},
      {"lines", required_argument, nullptr, kLines},
      {"lines-per-page", required_argument, nullptr, kLines},
      {"grid", required_argument, nullptr, kGrid},
      {"size", required_argument, nullptr, kSize},
      {"font-size", required_argument, nullptr, kSize},
      {"margins", required_argument, nullptr, kMargins},
      {"margin", required_argument, nullptr, kMargins},
      {"font", required_argument, nullptr, kFont},
      {"tab", required_argument, nullptr, kTab},
      {"wrap", required_argument, nullptr, kWrap},
      {"no-wrap", no_argument, nullptr, kNoWrap},
      {"direction", required_argument, nullptr, kDirection},
      {"header", required_argument, nullptr, kHeader},
      {"no-header", no_argument, nullptr, kNoHeader},
      {"footer", required_argument, nullptr, kFooter},
      {"line-numbers", no_argument, nullptr, 'n'},
      {"pages", required_argument, nullptr, kPages},
      {"encoding", required_argument, nullptr, kEncoding},
      {"lang", required_argument, nullptr, kLang},
      {"passages", no_argument, nullptr, kPassages},
      {"raw", no_argument, nullptr, kRaw},
      {"highlight", required_argument, nullptr, kHighlight},
      {"no-highlight", no_argument, nullptr, kNoHighlight},
      {"style", required_argument, nullptr, kStyle},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kShowVersion},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // getopt_long wants writable pointers and reorders them to bring the file names to the end. They
  // point into words, this call's own copy, so the caller's array stays as it was, but words must
  // not change while argv is in use.
  std::transform(words.begin(), words.end(), std::back_inserter(argv),
                 [](std::string& word) { return word.data(); });
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  // Keeps getopt_long from printing its own messages, which could not say which settings file and
  // line an option came from. The cases ':' and default print them instead.
  opterr = 0;
  optind = 0;  // (glibc: 0 starts a new scan)
  int c = 0;
  // The colon at the start of the short options makes a missing value come back as ':' instead of
  // '?', which gives it a message of its own. Since c is the same for -o, --output and an
  // abbreviation of it, the test for settings below catches every spelling.
  while ((c = getopt_long(argc, argv.data(), ":d:o:#:O:t:r24n", kLong, nullptr)) != -1) {
    // A setting is a preference: what makes a run another kind of run is
    // the command line's alone.
    if (!files_allowed && (c == 'o' || c == kPassages || c == kHelp || c == kShowVersion)) {
      (void)std::fprintf(stderr,
                         "velk-print: %s%s: not a setting (it changes what a run does): give it "
                         "on the command line\n",
                         origin.c_str(),
                         c == 'o'         ? "--output"
                         : c == kPassages ? "--passages"
                         : c == kHelp     ? "--help"
                                          : "--version");
      return Parsed::Refused;
    }
    switch (c) {
      case 'd': options.printer = optarg; break;
      case 'o': options.output = optarg; break;
      case kFormat:
        if (Same(optarg, "ps") || Same(optarg, "postscript")) {
          options.format = Format::PostScript;
        } else if (Same(optarg, "pdf")) {
          options.format = Format::Pdf;
        } else {
          Refuse("--format", optarg, "not ps or pdf");
          return Parsed::Refused;
        }
        break;
      case '#':
        // Like the other numbers, this is read straight into options, so after a refusal options
        // may hold a bad value. Parsed::Run alone says that a source was taken whole.
        if (!ReadCount(optarg, 1, kMostCopies, options.copies)) {
          Refuse("--copies", optarg, "not a number of copies from 1 to 999");
          return Parsed::Refused;
        }
        break;
      case kSides:
        if (Same(optarg, "one") || Same(optarg, "one-sided") || Same(optarg, "simplex")) {
          options.sides = Sides::One;
        } else if (Same(optarg, "long") || Same(optarg, "two-sided-long-edge") ||
                   Same(optarg, "duplex")) {
          options.sides = Sides::Long;
        } else if (Same(optarg, "short") || Same(optarg, "two-sided-short-edge") ||
                   Same(optarg, "tumble")) {
          options.sides = Sides::Short;
        } else {
          Refuse("--sides", optarg, "not one, long or short");
          return Parsed::Refused;
        }
        break;
      case 'O':
        if (!IsLpOption(optarg)) {
          Refuse("--lp-option", optarg, "not NAME=VALUE, such as job-hold-until=night");
          return Parsed::Refused;
        }
        // Added to those of earlier sources, where most options replace the earlier value.
        options.lp_options.emplace_back(optarg);
        break;
      case 't': options.title = optarg; break;
      case 'r': options.landscape = true; break;
      case '2': options.up = 2; break;
      case '4': options.up = 4; break;
      case kUp:
        // n & (n - 1) clears the lowest bit set, so it is 0 for powers of two alone: 8 & 7 is 0,
        // but 6 & 5 is 4 and is refused. -2 and -4 write the same field, and the last of the three
        // given wins.
        if (!ReadCount(optarg, 1, 8, options.up) || (options.up & (options.up - 1)) != 0) {
          Refuse("--up", optarg, "not 1, 2, 4 or 8");
          return Parsed::Refused;
        }
        break;
      case 'n': options.line_numbers = true; break;
      case kPaper:
        if (!FindPaper(optarg, options.paper)) {
          Refuse("--paper", optarg,
                 "no such paper (a4, letter, legal, a3, a5 and the others of paperconf -a)");
          return Parsed::Refused;
        }
        options.has_paper = true;
        break;
      case kColumns:
        if (!ReadCount(optarg, 1, kMostColumns, options.columns)) {
          Refuse("--columns", optarg, "not a number of columns from 1 to 1000");
          return Parsed::Refused;
        }
        // Notes that the count was asked for, which the number cannot show: 80 as given and 80 as
        // the default look alike.
        options.columns_given = true;
        break;
      case kLines:
        if (!ReadCount(optarg, 1, kMostRows, options.rows)) {
          Refuse("--lines", optarg, "not a number of lines from 1 to 1000");
          return Parsed::Refused;
        }
        break;
      case kGrid: {
        const char* x = std::strpbrk(optarg, "xX");
        // "132x66" is cut at the first x into "132" and "66". Without an x the whole text is
        // copied, to be refused by the next test.
        const std::string columns(optarg, x != nullptr ? x - optarg : std::strlen(optarg));
        if (x == nullptr || !ReadCount(columns.c_str(), 1, kMostColumns, options.columns) ||
            !ReadCount(x + 1, 1, kMostRows, options.rows)) {
          Refuse("--grid", optarg, "not COLUMNSxROWS, such as 132x66, each from 1 to 1000");
          return Parsed::Refused;
        }
        options.columns_given = true;
        break;
      }
      case kSize:
        // ReadLength starts from 0, so the least size needs its own test. Units work here too: 3mm
        // is about 8.5 points.
        if (!ReadLength(optarg, 1000, options.size) || options.size < 1) {
          Refuse("--size", optarg, "not a type size from 1 to 1000 points");
          return Parsed::Refused;
        }
        break;
      case kMargins: {
        // one length for all four, or LEFT:RIGHT:TOP:BOTTOM (an empty one
        // keeps its default)
        std::string_view text = optarg;
        int count = 0;
        // -1 marks a margin that was not given; it cannot be mistaken for a length, as ReadLength
        // accepts none below 0.
        double margins[4] = {-1, -1, -1, -1};
        bool good = true;
        // count ends as the index of the last part: 0 for a single length, 3 for four. A fifth
        // part lets the loop run out with count at 4, which is refused below, as are two or three
        // parts.
        for (; good && count < 4; ++count) {
          const std::size_t colon = text.find(':');
          const std::string part(text.substr(0, colon));
          // An empty part is good in a list, but an empty text as a whole is not. So where count
          // stays 0, margins[0] holds a real length to copy to the other three.
          good = part.empty() ? count > 0 || colon != std::string_view::npos
                              : ReadLength(part, 10000, margins[count]);
          if (colon == std::string_view::npos) break;
          text.remove_prefix(colon + 1);
        }
        good = good && count < 4 && (count == 0 || count == 3);
        if (!good) {
          Refuse("--margins", optarg, "not a length, or LEFT:RIGHT:TOP:BOTTOM, such as 2cm");
          return Parsed::Refused;
        }
        if (count == 0) std::fill(margins + 1, margins + 4, margins[0]);
        // "2cm::1in:" sets the first margin to about 56.7 points and the third to 72. The two left
        // empty keep what options already held, which may come from an earlier settings file.
        for (int i = 0; i < 4; ++i) {
          if (margins[i] >= 0) options.margins[i] = margins[i];
        }
        break;
      }
      case kFont:
        if (!IsFontName(optarg)) {
          Refuse("--font", optarg,
                 "not a PostScript font name (printable, no spaces or ()<>[]{}/%, at most 39)");
          return Parsed::Refused;
        }
        options.font = optarg;
        break;
      case kTab:
        if (!ReadCount(optarg, 1, kMostTab, options.tab)) {
          Refuse("--tab", optarg, "not a number of columns from 1 to 100");
          return Parsed::Refused;
        }
        break;
      case kWrap:
        if (Same(optarg, "char")) {
          options.wrap = Wrap::Char;
        } else if (Same(optarg, "word")) {
          options.wrap = Wrap::Word;
        } else if (Same(optarg, "none")) {
          options.wrap = Wrap::Off;
        } else {
          Refuse("--wrap", optarg, "not char, word or none");
          return Parsed::Refused;
        }
        break;
      case kNoWrap: options.wrap = Wrap::Off; break;
      case kDirection:
        if (Same(optarg, "auto")) {
          options.direction = Direction::Auto;
        } else if (Same(optarg, "ltr")) {
          options.direction = Direction::Ltr;
        } else if (Same(optarg, "rtl")) {
          options.direction = Direction::Rtl;
        } else {
          Refuse("--direction", optarg, "not auto, ltr or rtl");
          return Parsed::Refused;
        }
        break;
      case kHeader:
        options.header = true;
        options.named = true;
        options.header_text = optarg;
        break;
      // Turns the header off but leaves its text. A later --header turns it on again with a text
      // of its own.
      case kNoHeader: options.header = false; break;
      case kFooter: options.footer = optarg; break;
      case kPages:
        // ReadPages appends, so without this the pages of a settings file would be printed along
        // with those of the command line instead of being replaced by them.
        options.pages.clear();
        if (!ReadPages(optarg, options.pages)) {
          Refuse("--pages", optarg, "not a list of pages, such as 2-3,7 or 5-");
          return Parsed::Refused;
        }
        break;
      case kEncoding:
        if (!IsEncodingName(optarg)) {
          Refuse("--encoding", optarg, "not an encoding's name, such as latin1, cp1251 or auto");
          return Parsed::Refused;
        }
        options.encoding = optarg;
        break;
      case kLang:
        options.language = optarg;
        // Both tests must pass: LanguagePassage has to give something for the name, and the name
        // has to be one of the three languages.
        if (LanguagePassage(options.language).empty() || !IsHanLanguage(options.language)) {
          Refuse("--lang", optarg,
                 "not a language whose forms of Han characters velk-print knows: ja, ko, zh_CN, "
                 "zh_TW, or a locale's name of one of them");
          return Parsed::Refused;
        }
        break;
      case kPassages: options.passages = true; break;
      case kRaw: options.raw = true; break;
      case kHighlight:
        options.highlighting.on = true;
        options.highlighting.language = optarg;
        if (!IsLanguageName(optarg)) {
          Refuse("--highlight", optarg, "not a language's name, such as c, python, sh or rust");
          return Parsed::Refused;
        }
        break;
      // Only the switch is cleared; the language and the style stay as earlier options left them.
      case kNoHighlight: options.highlighting.on = false; break;
      case kStyle:
        if (!IsStyleName(optarg)) {
          Refuse("--style", optarg, "not a style's name (paper, mono, or one of highlight's)");
          return Parsed::Refused;
        }
        options.highlighting.style = optarg;
        break;
      case kHelp:
      case kShowVersion: {
        const std::string_view text = c == kHelp ? kUsage : kVersion;
        // Output may sit in stdio's buffer, so a full disk can show up only at the flush. Flushing
        // here lets the failure be reported as Parsed::Failed instead of passing for Parsed::Done.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
          (void)std::fprintf(stderr, "velk-print: write error: %s\n", std::strerror(errno));
          return Parsed::Failed;
        }
        return Parsed::Done;
      }
      // An option lacks its value only when it is the last word, since otherwise the next word is
      // taken, even one that starts with a dash. So optind is past the end and the word before it
      // is the option.
      case ':':
        (void)std::fprintf(stderr,
                           "velk-print: %soption %s needs a value\nTry 'velk-print --help'.\n",
                           origin.c_str(), argv[optind - 1]);
        return Parsed::Refused;
      default:
        (void)std::fprintf(stderr, "velk-print: %sno such option: %s\nTry 'velk-print --help'.\n",
                           origin.c_str(), argv[optind - 1]);
        return Parsed::Refused;
    }
  }
  // Words left over in a setting are refused. This catches a line written without its dashes
  // ("paper a4") and a value after an option that takes none ("--raw yes").
  if (optind < argc && !files_allowed) {
    (void)std::fprintf(stderr,
                       "velk-print: %s%s: not an option (files are named on the command line)\n",
                       origin.c_str(), argv[optind]);
    return Parsed::Refused;
  }
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  return Parsed::Run;
}

/// A settings file's options, each line read as one option and its value
/// (after '=' or the first spaces); # begins a comment line.  A file that
/// is not there (or cannot be read) is none; one that is no regular file,
/// or larger than a settings file is, is refused, unread.
Parsed ReadSettingsFile(const std::string& path, Options& options) {
  constexpr std::size_t kMostSettings = std::size_t{64} * 1024;
  // (O_NONBLOCK: a FIFO opens at once, to be refused)
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Parsed::Run;
  struct stat info = {};
  std::string text;
  // The tests go in this order because info means nothing until fstat has succeeded. The first
  // that fails gives the reason.
  const char* refused = fstat(fd, &info) != 0    ? std::strerror(errno)
                        : !S_ISREG(info.st_mode) ? "not a regular file"
                        : info.st_size > static_cast<off_t>(kMostSettings)
                            ? "larger than a settings file (64 KB)"
                            : nullptr;
  if (refused == nullptr) {
    char block[4096];
    ssize_t got = 0;
    // The size is tested again while reading, since a file can grow after fstat or report a size
    // of 0 though it has content, as those under /proc do. At most one block beyond the limit is
    // held. A read broken off by a signal (EINTR) is tried again.
    while (text.size() <= kMostSettings &&
           ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))) {
      if (got > 0) text.append(block, static_cast<std::size_t>(got));
    }
    // The reason is taken before close, which may change errno. got is below 0 here only where a
    // read really failed, as EINTR keeps the loop going.
    refused = got < 0                       ? std::strerror(errno)
              : text.size() > kMostSettings ? "larger than a settings file (64 KB)"
                                            : nullptr;
  }
  close(fd);
  if (refused != nullptr) {
    (void)std::fprintf(stderr, "velk-print: %s: %s: settings are not read from it\n", path.c_str(),
                       refused);
    return Parsed::Refused;
  }
  Parsed parsed = Parsed::Run;
  long number = 0;
  // number goes up in the loop's header, so that lines skipped with continue count too and the
  // messages give the line an editor shows. The loop stops at the first line that is not taken.
  for (std::size_t from = 0; parsed == Parsed::Run && from < text.size(); ++number) {
    // A last line without a newline ends at the end of the text. from then lands one past it,
    // which ends the loop.
    const std::size_t end = std::min(text.find('\n', from), text.size());
    std::string line = text.substr(from, end - from);
    from = end + 1;
    while (!line.empty() && std::strchr(" \t\r", line.back()) != nullptr) line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line.erase(0, start);
    std::vector<std::string> words = {"velk-print"};
    const std::size_t space = line.find_first_of(" \t");
    words.push_back(line.substr(0, space));
    if (space != std::string::npos) {
      // The rest of the line is one word, inner spaces included, so "--title My report" needs no
      // quotes; quotes would become part of the value. The blanks at the end are already gone, so
      // there is something after the space to find.
      words.push_back(line.substr(line.find_first_not_of(" \t", space)));
    }
    origin = path + ":" + std::to_string(number + 1) + ": ";
    // Each line is a scan of its own into the same options, so a line cannot take its value from
    // the next, and a later line overrides an earlier one.
    parsed = Parse(words, false, options);
  }
  origin.clear();
  return parsed;
}

}  // namespace

bool IsUtf8(const std::string& encoding) {
  return Same(encoding.c_str(), "utf-8") || Same(encoding.c_str(), "utf8");
}

// Compares a few common spellings, ignoring case. Any other name that iconv may have for the same
// encoding gives false.
bool IsLatin1(const std::string& encoding) {
  const char* const names[] = {"latin1", "latin-1", "iso-8859-1", "iso8859-1", "l1"};
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* name) { return Same(encoding.c_str(), name); });
}

Parsed ReadOptions(int argc, char** argv, Options& options) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::vector<std::string> files = {"/etc/velk-print.conf"};
  // A relative or empty XDG_CONFIG_HOME counts as unset, and HOME is used instead. Where it is
  // absolute, the file under HOME is not read, even if there is none under XDG_CONFIG_HOME.
  if (xdg != nullptr && *xdg == '/') {
    files.push_back(std::string(xdg) + "/velk-print.conf");
  } else if (home != nullptr && *home == '/') {
    files.push_back(std::string(home) + "/.config/velk-print.conf");
  }
  for (const std::string& file : files) {
    // Anything but Parsed::Run ends the reading at once, so a bad setting is reported before
    // VELK_PRINT and the command line are looked at.
    if (const Parsed parsed = ReadSettingsFile(file, options); parsed != Parsed::Run) return parsed;
  }
  if (const char* variable = std::getenv("VELK_PRINT"); variable != nullptr) {
    // (words apart by spaces, as in LESS; a value with spaces belongs in a file)
    std::vector<std::string> words = {"velk-print"};
    const std::string_view text = variable;
    // For the last word end is npos: substr then takes the rest, and the search from npos finds
    // nothing, which ends the loop. A variable that is empty or blank leaves the program's name
    // alone, and Parse changes nothing.
    for (std::size_t at = text.find_first_not_of(" \t\n"); at != std::string_view::npos;) {
      const std::size_t end = text.find_first_of(" \t\n", at);
      words.emplace_back(text.substr(at, end - at));
      at = text.find_first_not_of(" \t\n", end);
    }
    origin = "VELK_PRINT: ";
    const Parsed parsed = Parse(words, false, options);
    // Cleared before the command line is parsed, or its messages would blame VELK_PRINT.
    origin.clear();
    if (parsed != Parsed::Run) return parsed;
  }
  const Parsed parsed = Parse(std::vector<std::string>(argv, argv + argc), true, options);
  // Parse puts file names in the list from the command line alone, so it is empty here when none
  // was given there, and "-" then stands for standard input.
  if (options.files.empty()) options.files.emplace_back("-");
  return parsed;
}
