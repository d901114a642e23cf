// SPDX-License-Identifier: MIT
// velk-print: prints files through velk and its prologues, laid out for
// the system's paper, to a printer (lp), a PostScript file or a PDF.
//   velk-print [OPTION]... [FILE]...
// It makes velk's command line from the result wanted (columns, a grid,
// landscape, two-up), and feeds velk the prologues, the passages that set
// the paper, the header, the line numbers and the pages, and the files.
// No shell is run: velk, Ghostscript and lp are started by name, each with
// its own arguments.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "children.h"
#include "end_mark.h"
#include "find_bytes.h"
#include "header_passage.h"
#include "highlight.h"
#include "output.h"
#include "prologue_folder.h"
#include "queue.h"
#include "terminal.h"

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
    "      --paper=NAME       a4, letter, legal, a3, a5, ... (the names of libpaper);\n"
    "                         default: PAPERSIZE, PAPERCONF, /etc/papersize, letter\n"
    "  -r, --landscape        the paper's long side across\n"
    "  -2, --two-up           two pages side by side on a landscape sheet\n"
    "      --columns=N        N columns fit between the margins (default 80)\n"
    "      --grid=COLSxROWS   and ROWS lines a page, such as 132x66\n"
    "      --font=NAME        a monospaced PostScript font (default Courier)\n"
    "      --tab=N            tab stops every N columns (default 8)\n"
    "      --no-wrap          cut long lines instead of wrapping them\n"
    "      --header=TEXT      TEXT in the header instead of the file's name\n"
    "      --no-header        no header\n"
    "  -n, --line-numbers     number each line\n"
    "      --pages=RANGES     print only these pages of each file, such as 2-3,7\n"
    "      --encoding=NAME    utf8 (default; stray bytes as Windows-1252) or latin1\n"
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
    "Examples:\n"
    "  velk-print notes.txt                 80 columns, a header, to the printer\n"
    "  velk-print -2 -n main.c -o main.pdf  two-up with line numbers, as a PDF\n"
    "  velk-print --grid 132x66 -r log.txt  a line printer's page\n"
    "\n"
    "More in the manual: man velk-print\n";

constexpr std::string_view kVersion = "velk-print 2.2\nLicence: MIT\n";

// The passages that velk-print writes into velk's input, as velk copies
// them into the document; each is framed by two 0x1E bytes.
// The paper: as the prologues do, the passage restores the first page's
// saved state, asks for the paper and saves anew.
constexpr const char* kPaperPassage =
    "\036currentpoint matrix currentmatrix aload pop 9 -1 roll restore\n"
    "<< /PageSize [%s %s] >> setpagedevice\n"
    "save 9 1 roll 6 array astore setmatrix moveto\036";
constexpr const char* kPagesPassage = "\036[%s] VelkPagesSelect\036";
constexpr std::string_view kRestartPassage = "\036VelkPagesRestart\036";
constexpr const char* kLineNumberPassage = "\036%ld VelkLineNumber\036";
constexpr std::string_view kStandardInputName = "(standard input)";

/// One message on stderr, as printf formats it (stderr has nowhere to
/// report a failure of its own).
template <typename... Values>
void Say(const char* format, Values... values) {
  (void)std::fprintf(stderr, format, values...);
}

// ---------------------------------------------------------------- paper

// libpaper's names and sizes (paperconf -a), its first name for each.
constexpr Paper kPapers[] = {
    {"a4", 595.276, 841.89},     {"letter", 612, 792},     {"note", 612, 792},
    {"legal", 612, 1008},        {"executive", 522, 756},  {"halfletter", 396, 612},
    {"halfexecutive", 378, 522}, {"11x17", 792, 1224},     {"statement", 396, 612},
    {"folio", 612, 936},         {"quarto", 610, 780},     {"10x14", 720, 1008},
    {"ledger", 1224, 792},       {"tabloid", 792, 1224},   {"a0", 2383.94, 3370.39},
    {"a1", 1683.78, 2383.94},    {"a2", 1190.55, 1683.78}, {"a3", 841.89, 1190.55},
    {"a5", 419.528, 595.276},    {"a6", 297.638, 419.528}, {"a7", 209.764, 297.638},
    {"a8", 147.402, 209.764},    {"a9", 104.882, 147.402}, {"a10", 73.7008, 104.882},
    {"b0", 2834.65, 4008.19},    {"b1", 2004.09, 2834.65}, {"b2", 1417.32, 2004.09},
    {"b3", 1000.63, 1417.32},    {"b4", 708.661, 1000.63}, {"b5", 498.898, 708.661},
    {"b6", 354.331, 498.898},    {"b7", 249.449, 354.331}, {"b8", 175.748, 249.449},
    {"b9", 124.724, 175.748},    {"b10", 87.874, 124.724}, {"c2", 1298.27, 1836.85},
    {"c3", 918.425, 1298.27},    {"c4", 649.134, 918.425}, {"c5", 459.213, 649.134},
    {"c6", 323.15, 459.213},     {"c7", 229.606, 323.15},  {"c8", 161.575, 229.606},
    {"DL", 311.811, 623.622},    {"Comm10", 297, 684},     {"Monarch", 279, 540},
    {"archE", 2592, 3456},       {"archD", 1728, 2592},    {"archC", 1296, 1728},
    {"archB", 864, 1296},        {"archA", 648, 864},      {"flsa", 612, 936},
    {"flse", 612, 936},          {"csheet", 1224, 1584},   {"dsheet", 1584, 2448},
    {"esheet", 2448, 3168},
};

/// The paper of that name, case aside, as libpaper compares them; null if none.
const Paper* FindPaper(std::string_view name) {
  for (const Paper& paper : kPapers) {
    if (std::strlen(paper.name) == name.size() &&
        strncasecmp(paper.name, name.data(), name.size()) == 0) {
      return &paper;
    }
  }
  return nullptr;
}

/// The first line of a paper file that is not a comment, trimmed; empty if none.
std::string PaperFileName(const char* path) {
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) {
    return {};
  }
  char line[256];
  std::string name;
  while (name.empty() && std::fgets(line, sizeof line, file) != nullptr) {
    std::string_view text = line;
    const std::size_t hash = text.find('#');
    text = text.substr(0, hash);
    while (!text.empty() && std::strchr(" \t\r\n", text.front()) != nullptr) text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.remove_suffix(1);
    name = text;
  }
  (void)std::fclose(file);
  return name;
}

/// The system's paper as libpaper finds it: PAPERSIZE, else the file that
/// PAPERCONF names, else /etc/papersize; letter where none names a paper
/// that is known.
const Paper& SystemPaper() {
  std::string name;
  if (const char* size = std::getenv("PAPERSIZE"); size != nullptr && *size != 0) {
    name = size;
  } else if (const char* conf = std::getenv("PAPERCONF"); conf != nullptr && *conf != 0) {
    name = PaperFileName(conf);
  } else {
    name = PaperFileName("/etc/papersize");
  }
  const Paper* paper = FindPaper(name);
  return paper != nullptr ? *paper : *FindPaper("letter");
}

// ---------------------------------------------------------------- options

enum class Encoding { Utf8, Latin1 };

struct Options {
  std::string printer;           ///< -d: the queue; empty: lp's default
  std::string output;            ///< -o: a file, "-"; empty: the printer
  const Paper* paper = nullptr;  ///< --paper; null: the system's
  bool landscape = false;        ///< -r
  bool two_up = false;           ///< -2
  long columns = 80;             ///< --columns, or --grid's first number
  long rows = 0;                 ///< --grid's second number; 0: as many as fit
  std::string font = "Courier";  ///< --font
  long tab = 8;                  ///< --tab, in columns
  bool wrap = true;              ///< not --no-wrap
  bool header = true;            ///< not --no-header
  bool named = false;            ///< --header given
  std::string header_text;       ///< --header
  bool line_numbers = false;     ///< -n
  std::vector<long> pages;       ///< --pages, as pairs of first and last; empty: all
  Encoding encoding = Encoding::Utf8;
  std::string language;            ///< --lang; empty: the locale's
  bool passages = false;           ///< --passages
  bool raw = false;                ///< --raw
  Highlighting highlighting;       ///< --highlight, --no-highlight, --style
  std::vector<std::string> files;  ///< none: standard input
};

constexpr long kMostColumns = 1000;
constexpr long kMostRows = 1000;
constexpr long kMostTab = 100;

/// A whole number from least to most, the whole text; else false.
bool ReadCount(const char* text, long least, long most, long& value) {
  if (*text < '0' || *text > '9') {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == 0 && value >= least && value <= most;
}

/// "2-3,7,9-" as pairs of first and last page; false where it is no such list.
bool ReadPages(std::string_view text, std::vector<long>& pairs) {
  constexpr long kLast = 2147483647;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string part(text.substr(0, comma));
    const std::size_t dash = part.find('-');
    long first = 1;
    long last = kLast;
    if (dash == std::string::npos) {
      if (!ReadCount(part.c_str(), 1, kLast, first)) return false;
      last = first;
    } else {
      const std::string from = part.substr(0, dash);
      const std::string to = part.substr(dash + 1);
      if (from.empty() && to.empty()) return false;
      if (!from.empty() && !ReadCount(from.c_str(), 1, kLast, first)) return false;
      if (!to.empty() && !ReadCount(to.c_str(), 1, kLast, last)) return false;
      if (last < first) return false;
    }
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
    return c > ' ' && c <= '~' && std::strchr("()<>[]{}/%", c) == nullptr;
  });
}

enum class Parsed { Run, Done, Refused, Failed };

void Refuse(const char* option, const char* value, const char* why) {
  Say("velk-print: %s %s: %s\nTry 'velk-print --help'.\n", option, value, why);
}

Parsed ReadOptions(int argc, char** argv, Options& options) {
  enum : int {
    kPaper = 256,
    kColumns,
    kGrid,
    kFont,
    kTab,
    kNoWrap,
    kHeader,
    kNoHeader,
    kPages,
    kEncoding,
    kLang,
    kPassages,
    kRaw,
    kHighlight,
    kNoHighlight,
    kStyle,
    kHelp,
    kShowVersion
  };
  static const option kLong[] = {
      {"printer", required_argument, nullptr, 'd'},
      {"output", required_argument, nullptr, 'o'},
      {"paper", required_argument, nullptr, kPaper},
      {"landscape", no_argument, nullptr, 'r'},
      {"two-up", no_argument, nullptr, '2'},
      {"columns", required_argument, nullptr, kColumns},
      {"grid", required_argument, nullptr, kGrid},
      {"font", required_argument, nullptr, kFont},
      {"tab", required_argument, nullptr, kTab},
      {"no-wrap", no_argument, nullptr, kNoWrap},
      {"header", required_argument, nullptr, kHeader},
      {"no-header", no_argument, nullptr, kNoHeader},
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
  opterr = 0;
  int c = 0;
  while ((c = getopt_long(argc, argv, ":d:o:r2n", kLong, nullptr)) != -1) {
    switch (c) {
      case 'd': options.printer = optarg; break;
      case 'o': options.output = optarg; break;
      case 'r': options.landscape = true; break;
      case '2': options.two_up = true; break;
      case 'n': options.line_numbers = true; break;
      case kPaper:
        options.paper = FindPaper(optarg);
        if (options.paper == nullptr) {
          Refuse("--paper", optarg,
                 "no such paper (a4, letter, legal, a3, a5 and the other names of libpaper)");
          return Parsed::Refused;
        }
        break;
      case kColumns:
        if (!ReadCount(optarg, 1, kMostColumns, options.columns)) {
          Refuse("--columns", optarg, "not a number of columns from 1 to 1000");
          return Parsed::Refused;
        }
        options.rows = 0;
        break;
      case kGrid: {
        const char* x = std::strpbrk(optarg, "xX");
        const std::string columns(optarg, x != nullptr ? x - optarg : std::strlen(optarg));
        if (x == nullptr || !ReadCount(columns.c_str(), 1, kMostColumns, options.columns) ||
            !ReadCount(x + 1, 1, kMostRows, options.rows)) {
          Refuse("--grid", optarg, "not COLUMNSxROWS, such as 132x66, each from 1 to 1000");
          return Parsed::Refused;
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
      case kNoWrap: options.wrap = false; break;
      case kHeader:
        options.header = true;
        options.named = true;
        options.header_text = optarg;
        break;
      case kNoHeader: options.header = false; break;
      case kPages:
        options.pages.clear();
        if (!ReadPages(optarg, options.pages)) {
          Refuse("--pages", optarg, "not a list of pages, such as 2-3,7 or 5-");
          return Parsed::Refused;
        }
        break;
      case kEncoding:
        if (strcasecmp(optarg, "utf8") == 0 || strcasecmp(optarg, "utf-8") == 0) {
          options.encoding = Encoding::Utf8;
        } else if (strcasecmp(optarg, "latin1") == 0 || strcasecmp(optarg, "latin-1") == 0 ||
                   strcasecmp(optarg, "iso-8859-1") == 0) {
          options.encoding = Encoding::Latin1;
        } else {
          Refuse("--encoding", optarg, "not utf8 or latin1");
          return Parsed::Refused;
        }
        break;
      case kLang:
        options.language = optarg;
        if (LanguagePassage(options.language).empty()) {
          Refuse("--lang", optarg, "not a language, such as ja, ko, zh_CN or zh_TW");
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
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
          Say("velk-print: write error: %s\n", std::strerror(errno));
          return Parsed::Failed;
        }
        return Parsed::Done;
      }
      case ':':
        Say("velk-print: option %s needs a value\nTry 'velk-print --help'.\n", argv[optind - 1]);
        return Parsed::Refused;
      default:
        Say("velk-print: no such option: %s\nTry 'velk-print --help'.\n", argv[optind - 1]);
        return Parsed::Refused;
    }
  }
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  if (options.files.empty()) options.files.emplace_back("-");
  return Parsed::Run;
}

// ---------------------------------------------------------------- layout

/// Every PostScript monospaced font's cell: Courier's, 0.6 of the size.
constexpr double kCell = 0.6;
/// The margins, in points: half an inch; a quarter and a little more for
/// the halves of a two-up sheet, which need the room for their text.
constexpr double kMargin = 36;
constexpr double kTwoUpMargin = 24;
/// The line numbers' column, in cells (five digits and a space).
constexpr int kNumberCells = 6;
/// What a line's ascent and descent take, of the size, and the header's
/// room above the first line, of the leading (as the header prologue
/// places it).
constexpr double kAscent = 0.8, kDescent = 0.25, kHeaderLeads = 1.6;
/// A little less than the exact size, so that the last column fits where
/// the interpreter rounds.
constexpr double kFit = 0.999;
/// velk's settings are 16-bit integers; its scale, 0.01 to 100.
constexpr double kMostUnits = 32000;

std::string Number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

enum class Layout { Fits, TooSmall, TooLarge };

/// velk's command line for the paper and the options; TooSmall where the
/// type would be too small to print, TooLarge where a line of it would not
/// fit the page (under the header) at all.
Layout MakeLayout(const Options& options, const Paper& paper, std::vector<std::string>& velk) {
  const double longer = std::max(paper.width, paper.height);
  const double shorter = std::min(paper.width, paper.height);
  // The page, as the text sees it, and whether the text turns to fit it.
  const bool across = options.landscape || options.two_up;
  const double page_width = options.two_up ? longer / 2 : across ? longer : paper.width;
  const double page_height = across ? shorter : paper.height;
  const bool turned = across && paper.width < paper.height;
  const double margin = options.two_up ? kTwoUpMargin : kMargin;

  const double cells =
      static_cast<double>(options.columns) + (options.line_numbers ? kNumberCells : 0);
  double size = (page_width - 2 * margin) / (cells * kCell) * kFit;
  const double header = options.header ? kHeaderLeads : 0;
  double lead = 1.2 * size;
  if (options.rows > 1) {
    // The first baseline is the ascent and the header below the top margin,
    // the last the descent above the bottom one; where the rows would
    // touch, the type is made smaller.
    const double steps = static_cast<double>(options.rows - 1) + header;
    const double room = page_height - 2 * margin;
    lead = (room - (kAscent + kDescent) * size) / steps;
    if (lead < 1.1 * size) {
      size = room / (1.1 * steps + kAscent + kDescent);
      lead = (room - (kAscent + kDescent) * size) / steps;
    }
  }
  // The unit of velk's settings: the type is 100 of them where the largest
  // length still fits velk's numbers, and the scale its range.
  long units =
      std::min<long>(100, static_cast<long>(std::floor(std::min(
                              100 * size, kMostUnits * size / std::max(page_width, page_height)))));
  if (units >= 5) units -= units % 5;  // so that a cell is a whole number of units
  if (units < 1) {
    return Layout::TooSmall;
  }
  const double scale = std::floor(size / static_cast<double>(units) * 1e6) / 1e6;
  if (scale < 0.01) {
    return Layout::TooSmall;
  }
  const double cell = kCell * static_cast<double>(units);

  const long left =
      std::lround(margin / scale) + (options.line_numbers ? std::lround(kNumberCells * cell) : 0);
  const long leading = std::lround(lead / scale);
  const long top = static_cast<long>(std::floor((page_height - margin) / scale -
                                                kAscent * static_cast<double>(units) -
                                                header * static_cast<double>(leading)));
  long bottom =
      static_cast<long>(std::ceil(margin / scale + kDescent * static_cast<double>(units)));
  if (top < bottom) {
    return Layout::TooLarge;  // the first line would stand below the bottom margin
  }
  if (options.rows > 0) {
    // half a line below the last one: the interpreter's point, turned back
    // from the device, may stand a little below its exact place
    bottom = top - (options.rows - 1) * leading - leading / 2;
  }
  const long tab = std::lround(static_cast<double>(options.tab) * cell);
  auto add = [&velk](const char* letter, const std::string& value) {
    velk.emplace_back(letter);
    velk.push_back(value);
  };
  add("L", std::to_string(left));
  add("T", std::to_string(top));
  add("B", std::to_string(bottom));
  add("P", std::to_string(units));
  add("D", std::to_string(leading));
  add("C", std::to_string(tab));
  add("F", options.font);
  char scaled[32];
  (void)std::snprintf(scaled, sizeof scaled, "%.6f", scale);
  add("S", scaled);
  velk.emplace_back(scaled);
  if (turned) {
    add("R", "90");
    add("X", std::to_string(std::lround(paper.width)));
    velk.emplace_back("0");
  }
  return Layout::Fits;
}

/// The fewest columns, from those asked for up, whose line fits the page;
/// 0 where none does.
long FewestColumns(Options options, const Paper& paper) {
  std::vector<std::string> unused;
  for (; options.columns <= kMostColumns; ++options.columns) {
    const Layout layout = MakeLayout(options, paper, unused);
    if (layout != Layout::TooLarge) return layout == Layout::Fits ? options.columns : 0;
  }
  return 0;
}

// ---------------------------------------------------------------- input

/// velk's input, gathered and written in large blocks.
constexpr std::size_t kFeedBlock = std::size_t{64} * 1024;
struct Feed {
  int fd;
  std::string buffer;
  bool failed = false;  ///< velk stopped reading (errno kept in error)
  int error = 0;
  void Put(std::string_view bytes) {
    buffer.append(bytes);
    if (buffer.size() >= kFeedBlock) Flush();
  }
  void Flush() {
    if (!failed && !WriteAll(fd, buffer)) {
      failed = true;
      error = errno;
    }
    buffer.clear();
  }
};

std::string Formatted(const char* format, const std::string& a, const std::string& b = {}) {
  const int length = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  std::string out(static_cast<std::size_t>(length), '\0');
  (void)std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str());
  return out;
}

/// The state of one file's text as it goes to velk.
struct Text {
  bool line_start = true;       ///< at the start of a line (a form feed aside)
  bool held_newline = false;    ///< a line end not yet written
  bool held_form_feed = false;  ///< a form feed not yet written
  bool in_passage = false;      ///< inside a passage
  long line = 0;                ///< lines numbered so far
};

/// Whether a file ends with a line end (one that cannot be read from the
/// end, such as a pipe: true).
bool EndsLine(int fd) {
  struct stat info = {};
  char last = '\n';
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      pread(fd, &last, 1, info.st_size - 1) != 1) {
    last = '\n';
  }
  return last == '\n';
}

/// One block of a file's text, as the terminal step made it velk's input,
/// to velk: each line's number before its first byte that is no form feed
/// (so that it stands on the line's page); line ends and form feeds held
/// back until the next byte, a line end dropped before a form feed and
/// both at the file's end, which end the line and the page too (a line end
/// at the foot of a full page starts a page, and the form feed after it
/// would start another, empty one); passages copied whole.
void FeedText(const Options& options, std::string_view block, Text& text, Feed& feed) {
  std::size_t from = 0;  // where the bytes not yet written begin
  const auto write_to = [&](std::size_t end) {
    feed.Put(block.substr(from, end - from));
    from = end;
  };
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = block[i];
    if (text.held_newline) {
      if (c != '\f') feed.Put("\n");
      text.held_newline = false;
    }
    if (text.held_form_feed) {
      feed.Put("\f");
      text.held_form_feed = false;
    }
    if (text.in_passage) {
      const std::size_t end = block.find('\036', i);
      text.in_passage = end == std::string_view::npos;
      i = text.in_passage ? block.size() : end;
      continue;
    }
    if (options.line_numbers && text.line_start && c != '\f') {
      write_to(i);
      char number[64];
      (void)std::snprintf(number, sizeof number, kLineNumberPassage, ++text.line);
      feed.Put(number);
      text.line_start = false;
    }
    if (c == '\036') {
      text.in_passage = true;
    } else if (c == '\n' || c == '\f') {
      write_to(i);
      from = i + 1;
      (c == '\n' ? text.held_newline : text.held_form_feed) = true;
      if (c == '\n') text.line_start = true;
    } else {
      i = FindAny<'\n', '\f', '\036'>(block, i + 1) - 1;  // the bytes up to the next go as they are
    }
  }
  write_to(block.size());
}

// ---------------------------------------------------------------- programs

/// velk beside this program (the build folder, an install's bin), else on PATH.
std::string VelkProgram() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = 0;
    std::string path(self);
    path.erase(path.rfind('/') + 1);
    path += "velk";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "velk";
}

/// A file for Ghostscript's messages in velk-print's folder, which are
/// copied out when it ends (a pipe could fill while velk-print feeds
/// velk); -1, with the reason on stderr, if none.
int MessageFile(const std::string& folder) {
  const std::string path = folder + "/gs.log";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Say("velk-print: %s: %s\n", path.c_str(), std::strerror(errno));
  return fd;
}

/// Ghostscript's messages to stderr, but for the document's end mark, and
/// the message that pdfwrite gives where the pages prologue leaves out the
/// last page (it reserved an object for the page, which is then not
/// written, and no annotation refers to it).  True where the mark is there:
/// the document ran to its end.
bool CopyMessages(int fd, std::string_view mark) {
  constexpr std::string_view kHarmless = "Page object was reserved for an Annotation destination";
  std::string text;
  char block[4096];
  ssize_t got = 0;
  lseek(fd, 0, SEEK_SET);
  while ((got = read(fd, block, sizeof block)) > 0)
    text.append(block, static_cast<std::size_t>(got));
  close(fd);
  bool ended = false;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + from, end - from);
    if (const std::size_t at = line.find(mark); at != std::string_view::npos) {
      ended = true;  // (a passage's own print may stand before it on its line)
      if (at > 0) (void)WriteAll(2, std::string(line.substr(0, at)) + "\n");
    } else if (line.find(kHarmless) == std::string_view::npos) {
      (void)WriteAll(2, line);
    }
    from = end;
  }
  return ended;
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() &&
         strcasecmp(text.c_str() + text.size() - end.size(), end.data()) == 0;
}

/// The whole of a file; false, with the reason on stderr, if it cannot be read.
bool ReadFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Say("velk-print: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char block[kFeedBlock];
  ssize_t got = 0;
  while ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(block, static_cast<std::size_t>(got));
  }
  const int error = errno;
  close(fd);
  if (got < 0) Say("velk-print: %s: %s\n", path.c_str(), std::strerror(error));
  return got == 0;
}

/// What velk reads before the files: the paper, then the prologues (two-up
/// and pages before wrap, which measures the page they set; header after
/// utf8, whose show it uses), then the pages to print.  False where a
/// prologue cannot be read: then nothing is printed.
bool MakeHead(const Options& options, const Paper& paper, std::string& head) {
  head = Formatted(kPaperPassage, Number(paper.width), Number(paper.height));
  std::vector<std::string> prologues;
  if (options.two_up) prologues.emplace_back("two-up");
  if (!options.pages.empty()) prologues.emplace_back("pages");
  if (options.wrap) prologues.emplace_back("wrap");
  prologues.emplace_back(options.encoding == Encoding::Utf8 ? "utf8" : "latin1");
  if (!options.raw) prologues.emplace_back("terminal");
  if (options.header) prologues.emplace_back("header");
  if (options.line_numbers) prologues.emplace_back("line-numbers");
  char found[4096];
  FindPrologueFolder(found);
  const std::string folder = std::string(found) + "/";
  if (!std::all_of(prologues.begin(), prologues.end(),
                   [&](const std::string& name) { return ReadFile(folder + name, head); })) {
    return false;
  }
  if (!options.pages.empty()) {
    std::string pairs;
    for (const long page : options.pages)
      pairs += (pairs.empty() ? "" : " ") + std::to_string(page);
    head += Formatted(kPagesPassage, pairs);
  }
  head += LanguagePassage(options.language.empty() ? LocaleLanguage() : options.language);
  return true;
}

/// A file's name as the header and the print queue show it.
std::string ShownName(const Options& options, const std::string& file) {
  return options.named ? options.header_text : file == "-" ? std::string(kStandardInputName) : file;
}

struct Input {
  std::string name;  ///< as given; "-" for standard input
  int fd;
};

/// The files, opened before anything prints, so that a missing one is told
/// first (and the others print); false where one is the output as well (a
/// file, or standard output onto a file, as cat refuses it): velk-print
/// would print into its own input, or read its own output for ever.
/// stdin_closed: velk-print was started without a standard input.
bool OpenInputs(const Options& options, bool stdin_closed, std::vector<Input>& inputs,
                bool& all_read) {
  struct stat output_info = {};
  const bool output_is_file =
      options.output == "-"
          ? fstat(1, &output_info) == 0 && S_ISREG(output_info.st_mode)
          : !options.output.empty() && stat(options.output.c_str(), &output_info) == 0;
  for (const std::string& name : options.files) {
    // (a FIFO waits for its writer, within the time limit)
    const int fd = name == "-" ? 0 : OpenWithin(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info = {};
    int error = fd < 0 ? errno : name == "-" && stdin_closed ? EBADF : 0;
    if (error == 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      error = EISDIR;  // it would print a page with its name and nothing else
      if (fd != 0) close(fd);
    }
    if (error == EINTR) return false;  // a signal ends the job
    if (error != 0) {
      Say("velk-print: %s: %s\n", name == "-" ? "standard input" : name.c_str(),
          error == ETIME ? "no writer came in the time limit (VELK_PRINT_TIMEOUT)"
                         : std::strerror(error));
      all_read = false;
      continue;
    }
    if (output_is_file && info.st_dev == output_info.st_dev && info.st_ino == output_info.st_ino) {
      Say("velk-print: %s: input file is output file\n",
          name == "-" ? "standard input" : name.c_str());
      return false;
    }
    inputs.push_back({name, fd});
  }
  return true;
}

/// Each file from a new page, with its own header and page numbers; false
/// where one could not be read to its end.
bool FeedFiles(const Options& options, const std::vector<Input>& inputs, Feed& feed) {
  bool all_read = true;
  char found[4096];
  FindPrologueFolder(found);
  const std::string themes = found;  // highlight's themes of velk-print's own
  char block[kFeedBlock];
  bool page_break = false;  // after the first file
  for (const Input& input : inputs) {
    Text text;
    TerminalText terminal;
    terminal.utf8 = options.encoding == Encoding::Utf8;
    terminal.passages = options.passages;
    terminal.raw = options.raw;
    terminal.tab = options.tab;
    std::string translated;
    struct stat info = {};
    const bool named = input.name != "-";
    const time_t when = named && fstat(input.fd, &info) == 0 ? info.st_mtime : time(nullptr);
    if (page_break) feed.Put("\f");
    if (options.header) feed.Put(HeaderPassage(ShownName(options, input.name), when));
    if (!options.pages.empty()) feed.Put(kRestartPassage);
    // The text, through the terminal step: its lines of text alone as they are.
    const auto take = [&](std::string_view part) {
      const std::size_t quiet = QuietLines(terminal, part);
      FeedText(options, part.substr(0, quiet), text, feed);
      translated.clear();
      TranslateTerminal(terminal, part.substr(quiet), translated);
      FeedText(options, translated, text, feed);
    };
    // Source code through highlight, whose output is the text; where it
    // printed nothing and failed (a language it does not know), the file
    // plain.  highlight ends its output with a line end that a file without
    // one lacks (after a form feed, a page more): the last waits for the end.
    Child lexer;
    const int lexed = StartHighlight(options.highlighting, input.name, input.fd, themes, lexer);
    const bool ends_line = lexed >= 0 && EndsLine(input.fd);
    int source = lexed >= 0 ? lexed : input.fd;
    std::size_t from_lexer = 0;
    bool held_end = false;
    ssize_t got = 0;
    while (!feed.failed) {
      got = read(source, block, sizeof block);
      if (got < 0 && errno == EINTR && StopSignal() == 0) continue;
      std::string_view part(block, got > 0 ? static_cast<std::size_t>(got) : 0);
      if (source == lexed && got > 0) {
        from_lexer += part.size();
        if (held_end) take("\n");
        held_end = part.back() == '\n';
        if (held_end) part.remove_suffix(1);
      } else if (source == lexed) {
        close(lexed);
        const bool lexer_ok = Finish(lexer, true);
        source = input.fd;
        if (StopSignal() != 0) return false;
        if (from_lexer == 0 && !lexer_ok && input.name != "-") continue;  // plain, from its start
        if (!lexer_ok) {
          Say("velk-print: %s: highlight failed on it: printed as far as it read\n",
              input.name.c_str());
        }
        if (held_end && ends_line) take("\n");
        got = 0;
      }
      if (got <= 0) break;
      take(part);
    }
    translated.clear();
    EndTerminal(terminal, translated);
    FeedText(options, translated, text, feed);
    if (got < 0 && StopSignal() != 0) return false;
    if (got < 0) {
      Say("velk-print: %s: %s\n", input.name.c_str(), std::strerror(errno));
      all_read = false;
    }
    if (text.in_passage) {
      Say("velk-print: %s: a passage (0x1E) is left open; it ends with the file\n",
          input.name.c_str());
      feed.Put("\036");
    }
    if (input.fd != 0) close(input.fd);
    page_break = true;
  }
  return all_read;
}

/// Where a stopped job leaves nothing: velk-print's own files.
OutputFile output;
std::string job_folder;

/// The run's end: every child ended, what velk-print made for a job that
/// did not succeed removed, and where a signal ended the job, velk-print
/// ended by it too.
int End(int status) {
  EndChildren();
  DiscardOutput(output);
  RemoveFolder(job_folder);
  if (const int signal_number = StopSignal(); signal_number != 0) {
    (void)signal(signal_number, SIG_DFL);
    (void)raise(signal_number);
  }
  return status;
}

/// /dev/null on each of 0, 1 and 2 that is closed, so that no descriptor of
/// velk-print's takes its number (a child would get it as its standard
/// input, output or error); closed[fd] tells which were.
void OpenStandardDescriptors(bool closed[3]) {
  for (int fd = 0; fd < 3; ++fd) closed[fd] = fcntl(fd, F_GETFD) < 0;
  for (int fd = 0; fd < 3; ++fd) {
    if (closed[fd]) (void)open("/dev/null", O_RDWR);  // the lowest free number: fd
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool closed[3];
  OpenStandardDescriptors(closed);
  Options options;
  switch (ReadOptions(argc, argv, options)) {
    case Parsed::Done: return 0;
    case Parsed::Refused: return 2;
    case Parsed::Failed: return 1;
    case Parsed::Run: break;
  }
  if (options.raw) options.highlighting.on = false;  // the escapes, as they are
  const bool to_printer = options.output.empty();
  const bool to_stdout = options.output == "-";
  const bool pdf = !to_printer && !to_stdout && EndsWith(options.output, ".pdf");
  // The paper: --paper, else the queue's (sent to a printer), else the system's.
  Paper queue_paper = {};
  const Paper& paper = options.paper != nullptr                                 ? *options.paper
                       : to_printer && QueuePaper(options.printer, queue_paper) ? queue_paper
                                                                                : SystemPaper();
  std::vector<std::string> settings;  // velk's
  switch (MakeLayout(options, paper, settings)) {
    case Layout::Fits: break;
    case Layout::TooSmall:
      Say("velk-print: %ld columns on %s are too many: the type would be too small to print\n"
          "Try 'velk-print --help'.\n",
          options.columns, paper.name);
      return 2;
    case Layout::TooLarge: {
      const long fewest = FewestColumns(options, paper);
      Say("velk-print: %ld columns on %s%s are too few: a line of that type would not fit the "
          "page; %s\n"
          "Try 'velk-print --help'.\n",
          options.columns, paper.name, options.landscape || options.two_up ? " across" : "",
          fewest > 0 ? ("at least " + std::to_string(fewest) + " fit").c_str() : "no number fits");
      return 2;
    }
  }
  if (to_stdout && closed[1]) {
    Say("velk-print: standard output: %s\n", std::strerror(EBADF));
    return 1;
  }
  std::string head;
  std::vector<Input> inputs;
  bool all_read = true;
  CatchSignals();  // from here on, a signal ends the job where it is
  if (!MakeHead(options, paper, head) || !OpenInputs(options, closed[0], inputs, all_read) ||
      inputs.empty()) {
    return End(1);
  }
  (void)signal(SIGPIPE, SIG_IGN);

  // Where the document goes: a file, standard output, Ghostscript, or a
  // file of velk-print's own that lp then hands to the queue whole, so that
  // a job stopped on the way leaves no job, nor part of one, in the queue.
  int document = 1;
  if (to_printer || pdf) {
    job_folder = MakeFolder();
    if (job_folder.empty()) return End(1);
  }
  const std::string spool = job_folder + "/document.ps";
  if (to_printer) {
    document = open(spool.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (document < 0) {
      Say("velk-print: %s: %s\n", spool.c_str(), std::strerror(errno));
      return End(1);
    }
  } else if (!to_stdout) {
    if (!OpenOutput(options.output, output)) return End(1);
    document = output.fd;
  }
  int pipe_in[2];
  int pipe_out[2] = {-1, -1};
  if (pipe2(pipe_in, O_CLOEXEC) != 0 || (pdf && pipe2(pipe_out, O_CLOEXEC) != 0)) {
    Say("velk-print: pipe: %s\n", std::strerror(errno));
    return End(1);
  }
  Child velk;
  velk.name = "velk";
  std::vector<std::string> words = {VelkProgram()};
  words.insert(words.end(), settings.begin(), settings.end());
  // The last of the job: what takes velk's document, as the messages name it.
  Child last;
  last.name = to_printer ? "lp" : pdf ? "gs" : to_stdout ? "standard output" : options.output;
  int gs_messages = -1;
  const std::string end_line = EndLine();
  bool started = Start(velk, words, pipe_in[0], pdf ? pipe_out[1] : document, 2);
  if (to_printer) close(document);
  if (started && pdf) {
    // SAFER lets a passage write in the temporary folder alone: velk-print's
    // own, removed at the end, never the user's /tmp.
    gs_messages = MessageFile(job_folder);
    started = gs_messages >= 0 &&
              Start(last,
                    {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr",
                     "-sDEVICE=pdfwrite", "-sOutputFile=-", "-_"},
                    pipe_out[0], document, gs_messages,
                    {"TMPDIR=" + job_folder, "TEMP=" + job_folder, "TMP=" + job_folder});
  }
  close(pipe_in[0]);
  if (pipe_out[0] >= 0) close(pipe_out[0]);
  // Ghostscript's input stays open here too, for the end mark after velk's document.
  const int gs_input = pipe_out[1];
  if (!started) return End(1);

  Feed feed{pipe_in[1], {}};
  feed.Put(head);
  all_read = FeedFiles(options, inputs, feed) && all_read;
  feed.Flush();
  close(pipe_in[1]);
  const auto stalled = [&]() {
    Say("velk-print: %s took nothing for %u seconds (VELK_PRINT_TIMEOUT): the job is stopped\n",
        last.name.c_str(), TimeLimit());
    return End(1);
  };
  const auto late = [&]() {
    Say("velk-print: %s did not end within %u seconds of the document's end "
        "(VELK_PRINT_TIMEOUT): the job is stopped\n",
        last.name.c_str(), TimeLimit());
  };
  if (StopSignal() != 0) return End(1);
  if (feed.failed && feed.error == ETIME) return stalled();

  bool ok = Finish(velk);
  if (!ok && errno == ETIME) return stalled();
  if (gs_input >= 0) {
    if (ok && !WriteAll(gs_input, EndMark(end_line)) && errno == ETIME) return stalled();
    close(gs_input);
  }
  if (to_printer && ok && !feed.failed && StopSignal() == 0) {
    // lp in a process group of its own, so that the terminal's Ctrl-C
    // reaches velk-print, which then takes back what lp handed over.
    std::vector<std::string> lp = {"lp"};
    if (!options.printer.empty()) lp.insert(lp.end(), {"-d", options.printer});
    // --paper: the printer's tray of it, where it has one (else CUPS fits
    // the pages to the paper it has)
    if (options.paper != nullptr) lp.insert(lp.end(), {"-o", "media=" + MediaName(paper)});
    const std::string title = ShownName(options, inputs.front().name);
    lp.insert(lp.end(), {"-t", title, "--", spool});
    const std::string said = job_folder + "/lp.out";
    const int lp_out = open(said.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const time_t since = time(nullptr);
    ok = lp_out >= 0 && Start(last, lp, 0, lp_out, 2, {}, true);
    if (ok && !Finish(last)) {
      const bool timed_out = errno == ETIME;
      EndChildren();
      if (timed_out) late();
      if (timed_out || StopSignal() != 0) TakeBackJobs(options.printer, title, since);
      ok = false;
    }
    if (lp_out >= 0) {
      // lp's "request id is ...": the user's handle on the job
      std::string text;
      ReadFile(said, text);
      (void)WriteAll(1, text);
      close(lp_out);
    }
  } else if (last.pid > 0) {
    const bool last_ok = Finish(last);
    if (!last_ok && errno == ETIME) {
      late();
      return End(1);
    }
    ok = last_ok && ok;
  }
  if (StopSignal() != 0) return End(1);
  if (gs_messages >= 0 && !CopyMessages(gs_messages, end_line) && ok) {
    Say("velk-print: %s\n", "the document stopped before its end (a passage ended it): no PDF");
    ok = false;
  }
  if (feed.failed && ok) {
    Say("velk-print: velk: %s\n", std::strerror(feed.error));
    ok = false;
  }
  if (ok && output.fd >= 0) ok = CommitOutput(output);
  return End(ok && all_read ? 0 : 1);
}
