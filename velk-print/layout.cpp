// SPDX-License-Identifier: MIT
// The layout (layout.h).
#include "layout.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "header_passage.h"
#include "prologue_folder.h"
#include "run.h"

namespace {

// The passages that velk-print writes into velk's input, as velk copies
// them into the document; each is framed by two 0x1E bytes.
// The paper: as the prologues do, the passage restores the first page's
// saved state, asks for the paper and saves anew.
constexpr const char* kPaperPassage =
    "\036currentpoint matrix currentmatrix aload pop 9 -1 roll restore\n"
    "<< /PageSize [%s %s] >> setpagedevice\n"
    "save 9 1 roll 6 array astore setmatrix moveto\036";
// Copies and sides: asked of the page device, where it has them (a
// printer without two sides prints one).
constexpr const char* kDevicePassage =
    "\036currentpoint matrix currentmatrix aload pop 9 -1 roll restore\n"
    "mark { << %s >> setpagedevice } stopped cleartomark\n"
    "save 9 1 roll 6 array astore setmatrix moveto\036";
constexpr const char* kPartsPassage =
    "\036globaldict /VelkUpColumns %s put globaldict /VelkUpRows %s put\036";
constexpr const char* kRightMarginPassage = "\036globaldict /VelkRightMargin %s put\036";
constexpr const char* kPagesPassage = "\036[%s] VelkPagesSelect\036";
constexpr const char* kFooterPassage = "\036(%s) %s VelkHeaderFooter\036";
constexpr const char* kNoHeaderPassage = "\036globaldict /VelkHeaderOff true put\036";
constexpr const char* kWordWrapPassage = "\036globaldict /VelkWrapWords true put\036";

/// Every PostScript monospaced font's cell: Courier's, 0.6 of the size.
constexpr double kCell = 0.6;
/// The margins, in points, by the pages on a sheet: half an inch alone,
/// less for the parts of a sheet, which need the room for their text (two
/// up, less above and below than beside, for the lines of a full page).
constexpr double kMargins[] = {36, 24, 18, 12};     // 1, 2, 4, 8 up: left and right
constexpr double kEndMargins[] = {36, 18, 18, 12};  // top and bottom
/// The lines of a full page, which a part of a sheet holds where its
/// leading can be less than 1.2 times the type and no less than the
/// type's ascent and descent (a2ps's 66 lines, enscript's 66).
constexpr long kFullPage = 66;
/// The line numbers' column, in cells (five digits and a space).
constexpr int kNumberCells = 6;
/// What a line's ascent and descent take, of the size, and the header's
/// (and footer's) room beside the lines, of the leading (as the header
/// prologue places them).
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

std::string Formatted(const char* format, const std::string& a, const std::string& b = {}) {
  const int length = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  std::string out(static_cast<std::size_t>(length), '\0');
  (void)std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str());
  return out;
}

/// The sheet as the text sees it (its lines across width), and its parts.
struct Sheet {
  double width, height;
  bool turned;        ///< the text turns a quarter to stand so on the paper
  long across, down;  ///< parts of the sheet: columns and rows of pages
  double part_width() const { return width / static_cast<double>(across); }
  double part_height() const { return height / static_cast<double>(down); }
};

/// The pages on a sheet as a power of two: 1, 2, 4, 8 up give 0 to 3.
int UpPower(long up) {
  return up >= 8 ? 3 : up >= 4 ? 2 : up >= 2 ? 1 : 0;
}

/// Two or eight pages on a sheet stand upright on a turned sheet (and the
/// other way round with -r); one or four as the page.
Sheet SheetFor(const Paper& paper, long up, bool landscape) {
  const int k = UpPower(up);
  const bool across = landscape != (k % 2 == 1);
  const double longer = std::max(paper.width, paper.height);
  const double shorter = std::min(paper.width, paper.height);
  Sheet sheet = {across ? longer : paper.width, across ? shorter : paper.height,
                 across && paper.width < paper.height, 1, 1};
  const long more = 1L << ((k + 1) / 2);
  const long fewer = 1L << (k / 2);
  const bool wide = sheet.width >= sheet.height;
  sheet.across = wide ? more : fewer;
  sheet.down = wide ? fewer : more;
  return sheet;
}

/// Whether MakeLayout says nothing (while it tries other columns).
bool quiet = false;

/// The fewest columns, from those asked for up, whose line fits the page;
/// 0 where none does.
long FewestColumns(Options options, const Paper& paper) {
  quiet = true;
  long fewest = 0;
  for (Layout unused; fewest == 0 && options.columns <= 1000; ++options.columns) {
    options.columns_given = true;
    if (MakeLayout(options, paper, unused)) fewest = options.columns;
    unused = Layout();
  }
  quiet = false;
  return fewest;
}

}  // namespace

bool MakeLayout(const Options& options, const Paper& paper, Layout& layout) {
  const Sheet sheet = SheetFor(paper, options.up, options.landscape);
  const double width = sheet.part_width();
  const double height = sheet.part_height();
  const int k = UpPower(options.up);
  double margin[4];  // left, right, top, bottom
  for (int i = 0; i < 4; ++i)
    margin[i] = options.margins[i] >= 0 ? options.margins[i] : i < 2 ? kMargins[k] : kEndMargins[k];
  const double numbers = options.line_numbers ? kNumberCells : 0;
  const double cells = static_cast<double>(options.columns) + numbers;
  const double across = width - margin[0] - margin[1];
  // Margins that meet leave no page: said of the margins, not of the type.
  const bool margins_given = std::any_of(std::begin(options.margins), std::end(options.margins),
                                         [](double given) { return given >= 0; });
  if (margins_given && (across <= 0 || height - margin[2] - margin[3] <= 0)) {
    if (!quiet)
      Say("velk-print: --margins: they leave no room on %s%s (%s by %s points)\n"
          "Try 'velk-print --help'.\n",
          paper.name, options.up > 1 ? ", for each page of the sheet" : "", Number(width).c_str(),
          Number(height).c_str());
    return false;
  }

  // The type: as asked, else the columns' across the page; in landscape
  // the same paper's upright size (more columns across), unless the
  // columns are asked for.
  double size = options.size;
  if (size <= 0) {
    const Sheet upright = SheetFor(paper, options.up, false);
    const double measure =
        options.landscape && !options.columns_given ? upright.part_width() : width;
    size = (measure - margin[0] - margin[1]) / (cells * kCell) * kFit;
  } else if (options.columns_given && cells * kCell * size > across) {
    if (!quiet)
      Say("velk-print: --columns %ld and --size %s contradict: the line takes %s points, the page "
          "has %s between its margins\nTry 'velk-print --help'.\n",
          options.columns, Number(options.size).c_str(), Number(cells * kCell * size).c_str(),
          Number(across).c_str());
    return false;
  }
  const double header = options.header ? kHeaderLeads : 0;
  const double footer = options.footer.empty() ? 0 : kHeaderLeads;
  double lead = 1.2 * size;
  const double room = height - margin[2] - margin[3];
  if (options.up > 1 && options.rows == 0) {
    // a part of a sheet: as many lines as a full page where they fit (a
    // quarter of a line more, for velk's whole units)
    const double full = (room - (kAscent + kDescent) * size) /
                        (static_cast<double>(kFullPage - 1) + header + footer + 0.25);
    lead = std::max((kAscent + kDescent) * size, std::min(lead, full));
  }
  if (options.rows > 1 || (options.rows == 1 && header + footer > 0)) {
    // The first baseline is the ascent and the header below the top margin,
    // the last the descent (and the footer) above the bottom one; where the
    // rows would touch, the type is made smaller (or, at a size asked for,
    // refused).
    const double steps = static_cast<double>(options.rows - 1) + header + footer;
    lead = (room - (kAscent + kDescent) * size) / steps;
    if (lead < 1.1 * size && options.size > 0 && lead < size) {
      if (!quiet)
        Say("velk-print: --lines %ld and --size %s contradict: the lines take %s points, the page "
            "has %s between its margins\nTry 'velk-print --help'.\n",
            options.rows, Number(options.size).c_str(),
            Number((steps * size) + (kAscent + kDescent) * size).c_str(), Number(room).c_str());
      return false;
    }
    if (lead < 1.1 * size && options.size <= 0) {
      size = room / (1.1 * steps + kAscent + kDescent);
      lead = (room - (kAscent + kDescent) * size) / steps;
    }
  }
  // The unit of velk's settings: the type is 100 of them where the largest
  // length still fits velk's numbers, and the scale its range.
  long units = std::min<long>(
      100, static_cast<long>(std::floor(
               std::min(100 * size, kMostUnits * size / std::max(sheet.width, sheet.height)))));
  if (units >= 5) units -= units % 5;  // so that a cell is a whole number of units
  const double scale = units < 1 ? 0 : std::floor(size / static_cast<double>(units) * 1e6) / 1e6;
  if (units < 1 || scale < 0.01) {
    if (!quiet)
      Say("velk-print: %ld columns on %s are too many: the type would be too small to print\n"
          "Try 'velk-print --help'.\n",
          options.columns, paper.name);
    return false;
  }
  const double cell = kCell * static_cast<double>(units);
  const long left = std::lround(margin[0] / scale) + std::lround(numbers * cell);
  const long leading = std::lround(lead / scale);
  // (the first part is the sheet's top left one, in the text's direction)
  const long top = static_cast<long>(std::floor((sheet.height - margin[2]) / scale -
                                                kAscent * static_cast<double>(units) -
                                                header * static_cast<double>(leading)));
  const double foot = sheet.height - height + margin[3];  // the bottom margin's top, points
  long bottom = static_cast<long>(std::ceil(foot / scale + kDescent * static_cast<double>(units) +
                                            footer * static_cast<double>(leading)));
  layout.size = size;
  layout.columns =
      static_cast<long>(std::floor(across / (kCell * size) + 1e-9)) - static_cast<long>(numbers);
  if (top < bottom || layout.columns < 1) {
    // the first line would stand below the bottom margin: the type is too
    // large for the page
    if (!quiet) {
      const long fewest = FewestColumns(options, paper);
      Say("velk-print: %ld columns on %s%s are too few: a line of that type would not fit the "
          "page; %s\nTry 'velk-print --help'.\n",
          options.columns, paper.name, options.landscape || options.up > 1 ? " across" : "",
          fewest > 0 ? ("at least " + std::to_string(fewest) + " fit").c_str() : "no number fits");
    }
    return false;
  }
  layout.rows = options.rows > 0 ? options.rows : (top - bottom) / leading + 1;
  // half a line below the last one: the interpreter's point, turned back
  // from the device, may stand a little below its exact place, and a last
  // line on the bottom itself would then go to the next page
  bottom = top - (layout.rows - 1) * leading - leading / 2;
  const long tab = std::lround(static_cast<double>(options.tab) * cell);
  // The wrap's right limit, as it reads it from the page: as far from the
  // part's right edge as the left margin is from its left (the line
  // numbers' column aside), or the right margin asked for.
  const long number_column = std::lround(numbers * cell);
  const double part = width / scale;
  const double limit = options.margins[1] >= 0 && margin[1] != margin[0]
                           ? part - static_cast<double>(std::lround(margin[1] / scale))
                           : part - static_cast<double>(left - number_column);
  layout.limit = (limit - static_cast<double>(left)) / cell;
  layout.whole_cells = units % 5 == 0;
  auto add = [&layout](const char* letter, const std::string& value) {
    layout.velk.emplace_back(letter);
    layout.velk.push_back(value);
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
  layout.velk.emplace_back(scaled);
  if (sheet.turned) {
    add("R", "90");
    add("X", std::to_string(std::lround(paper.width)));
    layout.velk.emplace_back("0");
  }
  if (options.up > 1) {
    layout.head +=
        Formatted(kPartsPassage, std::to_string(sheet.across), std::to_string(sheet.down));
  }
  if (options.margins[1] >= 0 && margin[1] != margin[0]) {
    layout.head += Formatted(kRightMarginPassage, std::to_string(std::lround(margin[1] / scale)));
  }
  if (!options.footer.empty()) {
    layout.foot = Formatted(
        kFooterPassage, PostScriptString(options.footer),
        std::to_string(std::lround(foot / scale + kDescent * static_cast<double>(units))));
  }
  return true;
}

bool MakeHead(const Options& options, const Paper& paper, const Layout& layout, std::string& head) {
  head = Formatted(kPaperPassage, Number(paper.width), Number(paper.height)) + layout.head;
  std::string device;
  if (options.copies > 1) device += "/NumCopies " + std::to_string(options.copies) + " ";
  if (options.sides != Sides::Printer) {
    device += options.sides == Sides::One    ? "/Duplex false"
              : options.sides == Sides::Long ? "/Duplex true /Tumble false"
                                             : "/Duplex true /Tumble true";
  }
  if (!device.empty()) head += Formatted(kDevicePassage, device);
  // two-up and pages before wrap, which measures the page they set; header
  // after utf8, whose show it uses
  std::vector<std::string> prologues;
  if (options.up > 1) prologues.emplace_back("two-up");
  if (!options.pages.empty()) prologues.emplace_back("pages");
  if (options.wrap != Wrap::Off) prologues.emplace_back("wrap");
  prologues.emplace_back(IsLatin1(options.encoding) ? "latin1" : "utf8");
  if (!options.raw) prologues.emplace_back("terminal");
  if (options.header || !options.footer.empty()) prologues.emplace_back("header");
  if (options.line_numbers) prologues.emplace_back("line-numbers");
  char found[4096];
  FindPrologueFolder(found);
  const std::string folder = std::string(found) + "/";
  if (!std::all_of(prologues.begin(), prologues.end(),
                   [&](const std::string& name) { return ReadFile(folder + name, head); })) {
    return false;
  }
  if (options.wrap == Wrap::Word) head += kWordWrapPassage;
  if (!options.pages.empty()) {
    std::string pairs;
    for (const long page : options.pages)
      pairs += (pairs.empty() ? "" : " ") + std::to_string(page);
    head += Formatted(kPagesPassage, pairs);
  }
  if (!options.header && !options.footer.empty()) head += kNoHeaderPassage;
  head += layout.foot;
  head += LanguagePassage(options.language.empty() ? LocaleLanguage() : options.language);
  return true;
}
