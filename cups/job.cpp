// SPDX-License-Identifier: MIT
#include "job.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "settings.h"
#include "source_names.h"

namespace {

bool Fits(Paper paper) {
  return paper.width >= kSmallestPaper && paper.height >= kSmallestPaper &&
         paper.width <= kLargestPaper && paper.height <= kLargestPaper;
}

// The PWG functions count in hundredths of a millimetre.
Paper FromPwg(const pwg_media_t* media) {
  if (media == nullptr) {
    return {};
  }
  return {static_cast<int>(std::lround(media->width * 72.0 / 2540.0)),
          static_cast<int>(std::lround(media->length * 72.0 / 2540.0))};
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// A decimal number of at most six digits on each side of the point, from
// low to high; anything else (a sign, an exponent, 0x10, 1e400) is none.
bool CheckedNumber(const char* text, double low, double high, double& value) {
  const char* p = text;
  std::size_t whole = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
    ++p;
    ++whole;
  }
  std::size_t fraction = 0;
  if (*p == '.' && whole != 0) {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
      ++p;
      ++fraction;
    }
    if (fraction == 0) {
      return false;
    }
  }
  if (*p != 0 || whole == 0 || whole > 6 || fraction > 6) {
    return false;
  }
  value = std::strtod(text, nullptr);
  return value >= low && value <= high;
}

// A font name that velk takes, by velk's own rule.
bool IsFontName(const std::string& name) {
  return !name.empty() && name.size() < sizeof PageSettings::TypeFaceFont &&
         IsPostScriptName(name.c_str());
}

// A boolean option as CUPS writes them: present and not false, no or off.
bool IsTrue(const char* value) {
  return value != nullptr && strcasecmp(value, "false") != 0 && strcasecmp(value, "no") != 0 &&
         strcasecmp(value, "off") != 0;
}

int Round(double value) {
  return static_cast<int>(std::lround(value));
}

}  // namespace

Paper PaperForName(std::string_view name, ppd_file_t* ppd) {
  if (name.empty() || name.size() > 200) {
    return {};
  }
  const std::string text(name);
  Paper paper;
  if (ppd != nullptr) {
    // The queue's own sizes, as its PPD names them, in any case.
    for (int i = 0; i < ppd->num_sizes && !Fits(paper); ++i) {
      const ppd_size_t& size = ppd->sizes[i];
      if (strcasecmp(size.name, text.c_str()) == 0) {
        paper = {Round(size.width), Round(size.length)};
      }
    }
  }
  // PPD names are capitalised (A4, Letter, Legal); a job may write them in
  // any case.
  std::string capitalised = Lower(text);
  capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
  for (const pwg_media_t* media :
       {pwgMediaForPWG(text.c_str()), pwgMediaForLegacy(text.c_str()),
        pwgMediaForLegacy(Lower(text).c_str()), pwgMediaForPPD(text.c_str()),
        pwgMediaForPPD(capitalised.c_str())}) {
    if (!Fits(paper)) {
      paper = FromPwg(media);
    }
  }
  return Fits(paper) ? paper : Paper{};
}

Paper ChoosePaper(int num_options, cups_option_t* options, ppd_file_t* ppd,
                  std::string_view system_paper) {
  for (const char* option : {"PageSize", "media"}) {
    const char* value = cupsGetOption(option, num_options, options);
    std::string_view list = value != nullptr ? value : "";
    while (!list.empty()) {
      const std::size_t comma = std::min(list.find(','), list.size());
      const Paper paper = PaperForName(list.substr(0, comma), ppd);
      if (paper.width != 0) {
        return paper;
      }
      list.remove_prefix(std::min(comma + 1, list.size()));
    }
  }
  if (ppd != nullptr) {
    const ppd_option_t* page_size = ppdFindOption(ppd, "PageSize");
    if (page_size != nullptr) {
      const Paper paper = PaperForName(page_size->defchoice, ppd);
      if (paper.width != 0) {
        return paper;
      }
    }
  }
  const Paper paper = PaperForName(system_paper, nullptr);
  return paper.width != 0 ? paper : kLetter;
}

JobSettings MapOptions(int num_options, cups_option_t* options, Paper paper) {
  JobSettings job;
  const auto option = [num_options, options](const char* name) {
    return cupsGetOption(name, num_options, options);
  };
  // number NAME LOW HIGH: the option's value if it passes, else a warning.
  const auto number = [&job, &option](const char* name, double low, double high, double fallback) {
    const char* value = option(name);
    double checked = fallback;
    if (value != nullptr && *value != 0 && !CheckedNumber(value, low, high, checked)) {
      checked = fallback;
      char range[64];
      std::snprintf(range, sizeof range, ": not a number from %g to %g", low, high);
      job.warnings.push_back("ignored " + std::string(name) + "=" + Printable(value) + range);
    }
    return checked;
  };

  // Orientation: the page as the text sees it, and velk's turn and shift.
  const char* orientation = option("orientation-requested");
  std::string turn = orientation != nullptr ? orientation : "3";
  if (IsTrue(option("landscape"))) {
    turn = "4";
  }
  // CUPS's text filters wrap long lines unless the job says wrap=false.
  const char* wrap = option("wrap");
  job.wrap = wrap == nullptr || IsTrue(wrap);
  std::vector<std::string> rotation;
  int across = paper.width;
  int tall = paper.height;
  if (turn == "4") {
    rotation = {"R", "90", "X", std::to_string(paper.width), "0"};
    std::swap(across, tall);
  } else if (turn == "5") {
    rotation = {"R", "-90", "X", "0", std::to_string(paper.height)};
    std::swap(across, tall);
  } else if (turn == "6") {
    rotation = {"R", "180", "X", std::to_string(paper.width), std::to_string(paper.height)};
  } else if (turn != "3") {
    job.warnings.push_back("ignored orientation-requested=" + Printable(turn) +
                           ": not 3, 4, 5 or 6");
  }

  // Type: cpi characters an inch (Courier is 0.6 em wide), lpi lines an inch.
  const double cpi = number("cpi", 2, 60, 10);
  const double lpi = number("lpi", 1, 72, 6);
  const int size = Round(120 / cpi);
  const int leading = Round(72 / lpi);

  // Margins in points; the top one is where the first line's type begins.
  const double half = std::min(across, tall) / 2.0;
  double left = number("page-left", 0, half, 54);
  double top = number("page-top", 0, half, 60);
  double bottom = number("page-bottom", 0, half, 54);
  // On a small paper (a label) the margins shrink in proportion, so that a
  // line of type and one column fit between them.
  const double room_down = tall - size;
  const double room_across = across - 0.6 * size;
  if (room_down < 0 || room_across < 0) {
    job.error = "the paper, " + std::to_string(paper.width) + "x" + std::to_string(paper.height) +
                " points, is too small for " + std::to_string(size) + "-point type";
    return job;
  }
  double shrink = 1;
  if (top + bottom > room_down) {
    shrink = std::min(shrink, room_down / (top + bottom));
  }
  if (2 * left > room_across) {
    shrink = std::min(shrink, room_across / (2 * left));
  }
  left *= shrink;
  top *= shrink;
  bottom *= shrink;
  const int bottom_limit = static_cast<int>(std::floor(bottom));
  // prettyprint, as CUPS's text filter has it: a header above the text,
  // which the header prologue draws 1.6 times the leading above the first line.
  job.header = IsTrue(option("prettyprint"));
  // What programs wrote for a terminal prints as the terminal showed it,
  // unless the job asks for every control byte as a symbol.
  job.raw = IsTrue(option("velk-raw"));
  // Source code in colour: the language as highlight names it (c, py, sh, rs).
  if (const char* value = option("velk-highlight"); value != nullptr && *value != 0) {
    if (IsLanguageName(value)) {
      job.highlight = value;
    } else {
      job.warnings.push_back("ignored velk-highlight=" + Printable(value) +
                             ": not a language's name, such as c, py, sh or rs");
    }
  }
  const int header = job.header ? Round(1.6 * leading) : 0;
  const int first_line =
      std::max(bottom_limit, static_cast<int>(std::floor(tall - top - size)) - header);

  // velk's own: velk-font, a PostScript name; velk-tab, tab stops every N columns.
  std::string font = "Courier";
  if (const char* value = option("velk-font"); value != nullptr && *value != 0) {
    if (IsFontName(value)) {
      font = value;
    } else {
      job.warnings.push_back("ignored velk-font=" + Printable(value) +
                             ": not a PostScript name of at most 39 characters");
    }
  }
  const double columns = std::floor(number("velk-tab", 1, 64, 8));
  const int tab_width = std::max(1, Round(columns * 0.6 * size));
  job.tab = static_cast<long>(columns);
  job.columns = static_cast<long>(std::floor((across - 2 * left) / (0.6 * size)));

  job.arguments = {"L", std::to_string(Round(left)),
                   "T", std::to_string(first_line),
                   "B", std::to_string(bottom_limit),
                   "P", std::to_string(size),
                   "D", std::to_string(leading),
                   "C", std::to_string(tab_width),
                   "F", font};
  job.arguments.insert(job.arguments.end(), rotation.begin(), rotation.end());
  return job;
}

const char* PrologueForCharset(std::string_view charset, bool& known) {
  std::string name;
  for (const char c : charset) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  static const char* const latin1[] = {"iso88591", "latin1", "l1",    "isolatin1",   "csisolatin1",
                                       "isoir100", "ibm819", "cp819", "iso885911987"};
  static const char* const utf8[] = {"utf8",     "usascii", "ascii",       "csascii",
                                     "iso646us", "us",      "ansix341968", "isoir6"};
  known = true;
  for (const char* alias : latin1) {
    if (name == alias) {
      return "latin1";
    }
  }
  for (const char* alias : utf8) {
    if (name == alias) {
      return "utf8";
    }
  }
  known = charset.empty();  // no CHARSET: CUPS's own default, UTF-8
  return "utf8";
}

std::string Printable(std::string_view text) {
  const std::string_view shown = text.substr(0, 1000);
  std::string printable;
  for (std::size_t i = 0; i < shown.size();) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7F) {
      printable += '?';
      ++i;
      continue;
    }
    // A whole UTF-8 sequence goes in as it is; any other byte as \xHH.
    const std::size_t length = c < 0x80                 ? 1
                               : c >= 0xC2 && c <= 0xDF ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    bool whole = length != 0 && i + length <= shown.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(shown[i + k]) & 0xC0) == 0x80;
    }
    if (whole && length >= 3) {  // no overlong form, surrogate or code past U+10FFFF
      const auto second = static_cast<unsigned char>(shown[i + 1]);
      whole = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0) &&
              !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90);
    }
    if (whole) {
      printable.append(shown.substr(i, length));
      i += length;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      printable += "\\x";
      printable += kHex[c >> 4];
      printable += kHex[c & 15];
      ++i;
    }
  }
  if (text.size() > 1000) {
    printable += "...";
  }
  return printable;
}
