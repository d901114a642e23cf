// SPDX-License-Identifier: MIT
// The shaping step (shape.h).
#include "shape.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cells.h"

namespace {

// The passages of this step.  velk has a string literal open while a line
// has text: the passage before a shaped run closes it and shows it, the one
// after gives the run's string to VelkShape and opens the next literal.
constexpr std::string_view kNewLiteral = "\036) show (\036";
constexpr std::string_view kShapeEnd = " VelkShape (\036";
// On a line of a terminal's styles, the passage before a run that the
// next show draws (in the run's style).
constexpr std::string_view kShapeNext = " VelkShapeNext";

// A line longer than this goes as it is (its characters print the
// substitute): velk splits a literal of 65535 characters, and the passages
// on a line count as its characters.
constexpr std::size_t kLongestLine = 4096;
constexpr std::size_t kMostLiteral = 60000;

// A run narrower than its cells is stretched to them by at most this much,
// and centred in them.  (Less leaves gaps at a run's ends, where MuPDF
// ends the line it copies out: at 1.15, 73% of a Hindi po file's lines
// came out whole, at 1.5 99%.)
constexpr double kMostStretch = 1.5;
// A cell, in the glyphs' units (thousandths of an em): Courier's 0.6 em.
constexpr double kCell = 600;

// The scripts that the utf8 prologue prints only through this step (its
// table "shaping"), and Ethiopic, which no font of that prologue has.
constexpr std::uint32_t kShapedRanges[][2] = {
    {0x0591, 0x08FF},   {0x0900, 0x0DFF},   {0x0E00, 0x0FFF},  {0x1000, 0x109F}, {0x1200, 0x139F},
    {0x1780, 0x18AF},   {0x1900, 0x1AAF},   {0x1B00, 0x1C4F},  {0x1CD0, 0x1CFF}, {0x2D80, 0x2DDF},
    {0xA800, 0xAAFF},   {0xAB00, 0xAB2F},   {0xABC0, 0xABFF},  {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFC},
    {0x10800, 0x10FFF}, {0x11000, 0x11FFF}, {0x1E800, 0x1EFFF}};

bool Shaped(std::uint32_t c) {
  if (c < 0x0591) return false;
  const auto* range = std::find_if(std::begin(kShapedRanges), std::end(kShapedRanges),
                                   [c](const std::uint32_t* r) { return c <= r[1]; });
  return range != std::end(kShapedRanges) && c >= (*range)[0];
}

/// Whether a byte can start or be part of a character of those scripts:
/// a line without any goes through unread.
bool MayBeShaped(unsigned char b) {
  return (b >= 0xD6 && b <= 0xE1) || b == 0xE2 || b == 0xEA || b == 0xEF || b == 0xF0;
}

struct Char {
  std::uint32_t cp;
  std::uint32_t at;    ///< its first byte in the line
  std::uint8_t bytes;  ///< 1 for a byte of no valid sequence
  std::uint8_t cells;
  bool valid;
};

void Decode(std::string_view line, std::vector<Char>& chars) {
  chars.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    std::uint32_t cp = b;
    std::size_t need = 0;
    std::uint32_t least = 0;
    if (b >= 0xC2 && b <= 0xDF)
      need = 1, cp = b & 0x1FU, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      need = 2, cp = b & 0x0FU, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      need = 3, cp = b & 0x07U, least = 0x10000;
    bool valid = b < 0x80 || need > 0;
    if (need > 0) {
      for (std::size_t k = 1; valid && k <= need; ++k) {
        if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
          valid = false;
        } else {
          cp = (cp << 6) | (p[i + k] & 0x3FU);
        }
      }
      valid = valid && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    const std::size_t length = valid ? need + 1 : 1;
    if (!valid) cp = 0xFFFD;
    const int cells = valid ? (b == '\t' ? 1 : CellWidth(cp)) : 1;
    chars.push_back({cp, static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(length),
                     static_cast<std::uint8_t>(cells), valid});
    i += length;
  }
}

/// A field separator of a line: a tab, "|", box drawing (U+2500-257F);
/// two spaces or more are one too (found by the caller).
bool Separator(std::uint32_t c) {
  return c == '\t' || c == '|' || (c >= 0x2500 && c <= 0x257F);
}

/// A glyph's outline as the document defines it: its number, its box.
struct Outline {
  long id = -1;  ///< -1: an empty glyph (a space)
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Face {
  std::string file;
  int index = 0;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  double scale = 1;  ///< font units to thousandths of an em
  std::unordered_map<hb_codepoint_t, Outline> outlines;
};

struct Slot {
  int font;
  int code;
};

/// What draws an outline: its path in the document's words, and its box.
struct Pen {
  std::string path;
  double scale;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
  void Point(float x, float y) {
    const int ix = static_cast<int>(std::lround(x * scale));
    const int iy = static_cast<int>(std::lround(y * scale));
    x0 = std::min(x0, ix), y0 = std::min(y0, iy), x1 = std::max(x1, ix), y1 = std::max(y1, iy);
    path += std::to_string(ix);
    path += ' ';
    path += std::to_string(iy);
    path += ' ';
  }
};

void MoveTo(hb_draw_funcs_t* /*funcs*/, void* data, hb_draw_state_t* /*state*/, float x, float y,
            void* /*user*/) {
  auto* pen = static_cast<Pen*>(data);
  pen->Point(x, y);
  pen->path += "m ";
}
void LineTo(hb_draw_funcs_t* /*funcs*/, void* data, hb_draw_state_t* /*state*/, float x, float y,
            void* /*user*/) {
  auto* pen = static_cast<Pen*>(data);
  pen->Point(x, y);
  pen->path += "l ";
}
void CubicTo(hb_draw_funcs_t* /*funcs*/, void* data, hb_draw_state_t* /*state*/, float x1, float y1,
             float x2, float y2, float x, float y, void* /*user*/) {
  auto* pen = static_cast<Pen*>(data);
  pen->Point(x1, y1);
  pen->Point(x2, y2);
  pen->Point(x, y);
  pen->path += "c ";
}
void ClosePath(hb_draw_funcs_t* /*funcs*/, void* data, hb_draw_state_t* /*state*/, void* /*user*/) {
  static_cast<Pen*>(data)->path += "h ";
}

/// The glyph name that a PDF reader reads as the character.
std::string GlyphName(std::uint32_t c) {
  char name[16];
  if (c == ' ') return "space";
  (void)std::snprintf(name, sizeof name, c < 0x10000 ? "uni%04X" : "u%X", c);
  return name;
}

void AppendNumber(std::string& out, double v) {
  char number[32];
  const double rounded = std::round(v * 1000) / 1000;
  (void)std::snprintf(number, sizeof number, "%.3f", rounded == 0 ? 0.0 : rounded);
  std::string_view text(number);
  while (text.back() == '0') text.remove_suffix(1);
  if (text.back() == '.') text.remove_suffix(1);
  out += text;
  out += ' ';
}

}  // namespace

struct Shaping::Fonts {
  bool tried = false;  ///< fontconfig started
  std::vector<Face> faces;
  std::map<int, std::vector<std::size_t>> by_script;         ///< hb_script_t -> faces
  std::map<int, std::unordered_set<std::uint32_t>> missing;  ///< characters no face had
  std::unordered_map<std::string, Slot> slots;               ///< drawing and name -> glyph
  Slot next_slot = {0, 0};  ///< the glyph fonts fill one after another, 256 codes each
  std::unordered_map<std::uint32_t, int> drawings;  ///< character -> its glyphs so far
  long next_outline = 0;
  hb_buffer_t* buffer = nullptr;
  hb_draw_funcs_t* draw = nullptr;
  hb_language_t language = HB_LANGUAGE_INVALID;
  // A line's work, kept to spare their memory from line to line.
  std::vector<Char> chars;
  std::vector<FriBidiChar> cps;
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiBracketType> brackets;
  std::vector<FriBidiLevel> levels;
  std::vector<FriBidiLevel> line_levels;
  std::vector<FriBidiStrIndex> map;
  std::vector<int> scripts;
  std::string defs;  ///< the outlines and glyphs the line defines, for before it
  std::string body;

  ~Fonts() {
    for (Face& face : faces) {
      hb_font_destroy(face.font);
      hb_face_destroy(face.face);
      hb_blob_destroy(face.blob);
    }
    hb_buffer_destroy(buffer);
    hb_draw_funcs_destroy(draw);
  }
};

// Under LeakSanitizer (the tests' and the fuzzers' builds): fontconfig
// 2.14 loses one block as it reads its configuration, once a process
// (valgrind shows it under expat's parser; the sanitizer's short stacks
// end in fontconfig): not this program's, which valgrind finds no leak of.
#if defined(__SANITIZE_ADDRESS__)
#define VELK_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_LEAK_CHECKED 1
#endif
#endif
#ifdef VELK_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libfontconfig.so\n";
}
// (and nothing said of it on stderr, which the tests read)
extern "C" const char* __lsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "print_suppressions=0";
}
#endif

Shaping::Shaping(const ShapeSettings& settings_) : settings(settings_), fonts(new Fonts) {}
Shaping::~Shaping() = default;

namespace {

using Fonts = Shaping::Fonts;

bool Start(Fonts& fonts, const ShapeSettings& settings) {
  if (!fonts.tried) {
    fonts.tried = true;
    // (a locale's name to its language: fa_IR.UTF-8 is fa-IR)
    std::string tag = settings.language.substr(0, settings.language.find_first_of(".@"));
    std::replace(tag.begin(), tag.end(), '_', '-');
    fonts.language = tag.empty() || tag == "C" || tag == "POSIX"
                         ? HB_LANGUAGE_INVALID
                         : hb_language_from_string(tag.c_str(), static_cast<int>(tag.size()));
    if (FcInit() == FcFalse) return false;
    fonts.buffer = hb_buffer_create();
    fonts.draw = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(fonts.draw, MoveTo, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(fonts.draw, LineTo, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(fonts.draw, CubicTo, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(fonts.draw, ClosePath, nullptr, nullptr);
    hb_draw_funcs_make_immutable(fonts.draw);
  }
  return fonts.buffer != nullptr;
}

/// The face of a font file, loaded at its first use; -1 where HarfBuzz
/// cannot read it.
long Load(Fonts& fonts, const FcChar8* file, int index) {
  const std::string path(reinterpret_cast<const char*>(file));
  for (std::size_t i = 0; i < fonts.faces.size(); ++i) {
    if (fonts.faces[i].file == path && fonts.faces[i].index == index) return static_cast<long>(i);
  }
  Face face;
  face.file = path;
  face.index = index;
  face.blob = hb_blob_create_from_file(path.c_str());
  face.face = hb_face_create(face.blob, static_cast<unsigned>(index));
  const unsigned upem = hb_face_get_upem(face.face);
  if (hb_face_get_glyph_count(face.face) == 0 || upem == 0) {
    hb_face_destroy(face.face);
    hb_blob_destroy(face.blob);
    return -1;
  }
  face.font = hb_font_create(face.face);
  face.scale = 1000.0 / upem;
  // (a comment for the document's reader: the font its outlines come from)
  if (std::none_of(path.begin(), path.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    fonts.defs += "% the outlines of " + path + "\n";
  }
  fonts.faces.push_back(face);
  return static_cast<long>(fonts.faces.size() - 1);
}

/// The face that fontconfig gives for characters, of the fonts that have
/// them all in the order of its match for monospace and sans-serif: for a
/// script written right to left the first monospaced one (DejaVu Sans Mono
/// for Arabic, FreeMono for Hebrew where it is installed), else the first
/// Noto Sans (the script's own, made for shaping), else the first; where
/// none has them all, its best; -1 where there is none.  (The monospaced
/// fonts of the Indic and Southeast Asian scripts, Tlwg Mono's Thai, are
/// made for terminals that draw a mark in its letter's cell: shaped, a
/// mark stands over the next letter.)
long Match(Fonts& fonts, const Char* chars, std::size_t n, bool mono_first) {
  FcCharSet* set = FcCharSetCreate();
  for (std::size_t i = 0; i < n; ++i) {
    if (chars[i].cp > ' ') FcCharSetAddChar(set, chars[i].cp);
  }
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddCharSet(pattern, FC_CHARSET, set);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  long found = -1;
  if (sorted != nullptr) {
    const auto outline_font = [](FcPattern* font) {
      FcBool scalable = FcFalse;
      FcBool color = FcFalse;
      (void)FcPatternGetBool(font, FC_COLOR, 0, &color);
      return FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch &&
             scalable != FcFalse && color == FcFalse;
    };
    const auto has_all = [&](FcPattern* font) {
      FcCharSet* has = nullptr;
      return outline_font(font) &&
             FcPatternGetCharSet(font, FC_CHARSET, 0, &has) == FcResultMatch &&
             FcCharSetIsSubset(set, has) != FcFalse;
    };
    const auto mono = [](FcPattern* font) {
      int spacing = 0;
      return FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch &&
             spacing == FC_MONO;
    };
    const auto noto_sans = [](FcPattern* font) {
      FcChar8* family = nullptr;
      return FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch &&
             std::strncmp(reinterpret_cast<const char*>(family), "Noto Sans", 9) == 0;
    };
    FcPattern* chosen = nullptr;
    for (int pass = mono_first ? 0 : 1; pass < 4 && chosen == nullptr; ++pass) {
      for (int i = 0; i < sorted->nfont && chosen == nullptr; ++i) {
        FcPattern* font = sorted->fonts[i];
        const bool fits = pass == 0   ? has_all(font) && mono(font)
                          : pass == 1 ? has_all(font) && noto_sans(font)
                          : pass == 2 ? has_all(font)
                                      : outline_font(font);
        if (fits) chosen = font;
      }
    }
    FcChar8* file = nullptr;
    int index = 0;
    if (chosen != nullptr && FcPatternGetString(chosen, FC_FILE, 0, &file) == FcResultMatch) {
      (void)FcPatternGetInteger(chosen, FC_INDEX, 0, &index);
      found = Load(fonts, file, index);
    }
    FcFontSetDestroy(sorted);
  }
  FcCharSetDestroy(set);
  return found;
}

bool Covers(const Face& face, const Char* chars, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    hb_codepoint_t glyph = 0;
    if (chars[i].cp > ' ' && chars[i].cells > 0 &&
        !hb_font_get_nominal_glyph(face.font, chars[i].cp, &glyph)) {
      return false;
    }
  }
  return true;
}

/// The face for a run of one script: the first found for the script that
/// has all its characters, else fontconfig's choice (asked again only for
/// characters that no face has had).
long FaceFor(Fonts& fonts, int script, const Char* chars, std::size_t n) {
  std::vector<std::size_t>& known = fonts.by_script[script];
  const auto covering = std::find_if(
      known.begin(), known.end(), [&](std::size_t i) { return Covers(fonts.faces[i], chars, n); });
  if (covering != known.end()) return static_cast<long>(*covering);
  std::unordered_set<std::uint32_t>& missing = fonts.missing[script];
  bool asked = false;
  for (std::size_t i = 0; i < n && !asked; ++i) asked = missing.count(chars[i].cp) != 0;
  if (asked) return known.empty() ? -1 : static_cast<long>(known.front());
  const long found = Match(
      fonts, chars, n,
      hb_script_get_horizontal_direction(static_cast<hb_script_t>(script)) == HB_DIRECTION_RTL);
  if (found >= 0 && std::find(known.begin(), known.end(), found) == known.end()) {
    known.push_back(static_cast<std::size_t>(found));
  }
  if (found < 0 || !Covers(fonts.faces[static_cast<std::size_t>(found)], chars, n)) {
    for (std::size_t i = 0; i < n; ++i) missing.insert(chars[i].cp);
  }
  return found >= 0 ? found : known.empty() ? -1 : static_cast<long>(known.front());
}

/// A glyph's outline, defined in the document at its first use.
const Outline& OutlineOf(Fonts& fonts, Face& face, hb_codepoint_t glyph) {
  const auto known = face.outlines.find(glyph);
  if (known != face.outlines.end()) return known->second;
  Pen pen;
  pen.scale = face.scale;
  hb_font_get_glyph_shape(face.font, glyph, fonts.draw, &pen);
  Outline outline;
  if (!pen.path.empty()) {
    outline = {fonts.next_outline++, pen.x0, pen.y0, pen.x1, pen.y1};
    fonts.defs += std::to_string(outline.id);
    fonts.defs += " (";
    fonts.defs += pen.path;
    fonts.defs += ") VelkShapeOutline\n";
  }
  return face.outlines.emplace(glyph, outline).first->second;
}

/// The glyph that draws a cluster (first: its first character's; the
/// others' are empty), named for the character c: the next code of the
/// glyph fonts, defined in the document at its first use.  A name is once
/// in a document (a PDF keeps one drawing a name in a font): the
/// character's first glyph is uni0628, its next ones uni0628.1 and on,
/// which readers read as the character all the same.
Slot SlotFor(Fonts& fonts, std::uint32_t c, double width, const std::string& drawing,
             const int box[4]) {
  std::string key(reinterpret_cast<const char*>(&c), sizeof c);
  key += drawing;
  AppendNumber(key, width);
  const auto known = fonts.slots.find(key);
  if (known != fonts.slots.end()) return known->second;
  const Slot slot = fonts.next_slot;
  fonts.next_slot = slot.code == 255 ? Slot{slot.font + 1, 0} : Slot{slot.font, slot.code + 1};
  fonts.slots.emplace(key, slot);
  const int drawn = fonts.drawings[c]++;
  fonts.defs += std::to_string(slot.font) + ' ' + std::to_string(slot.code) + " /" + GlyphName(c) +
                (drawn > 0 ? '.' + std::to_string(drawn) : std::string()) + ' ';
  AppendNumber(fonts.defs, width);
  for (int i = 0; i < 4; ++i) fonts.defs += std::to_string(box[i]) + ' ';
  fonts.defs += '(';
  fonts.defs += drawing;
  fonts.defs += ") VelkShapeGlyph\n";
  return slot;
}

struct Run {
  std::size_t from, to;  ///< characters of the field, in the file's order
  FriBidiLevel level;
  int script;
  bool shaped;
  std::size_t visual;  ///< where it stands among the piece's runs
  long cells;
};

/// A run's items for VelkShape, at x cells from the piece's start.
/// from/to index chars; base: the piece's first byte.
void ShapeRun(Fonts& fonts, const Run& run, double x, std::uint32_t base, std::string& items) {
  const Char* chars = fonts.chars.data();
  const auto plain = [&](std::size_t from, std::size_t to, double at) {
    AppendNumber(items, at);
    items += std::to_string(chars[from].at - base) + ' ' +
             std::to_string(chars[to - 1].at + chars[to - 1].bytes - chars[from].at) + " P ";
  };
  const long face_at =
      run.shaped ? FaceFor(fonts, run.script, chars + run.from, run.to - run.from) : -1;
  if (face_at < 0) {
    plain(run.from, run.to, x);
    return;
  }
  Face& face = fonts.faces[static_cast<std::size_t>(face_at)];
  hb_buffer_t* buffer = fonts.buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_codepoints(buffer, fonts.cps.data(), static_cast<int>(fonts.cps.size()),
                           static_cast<unsigned>(run.from), static_cast<int>(run.to - run.from));
  const bool rtl = (run.level & 1) != 0;
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, static_cast<hb_script_t>(run.script));
  hb_buffer_set_language(buffer, fonts.language);
  hb_shape(face.font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
  // The clusters, in the order they are drawn: their first glyph and the
  // characters they hold.
  std::vector<unsigned> starts;
  for (unsigned g = 0; g < count; ++g) {
    if (g == 0 || info[g].cluster != info[g - 1].cluster) starts.push_back(g);
  }
  std::vector<std::uint32_t> firsts(starts.size());
  std::transform(starts.begin(), starts.end(), firsts.begin(),
                 [&](unsigned g) { return info[g].cluster; });
  std::vector<std::uint32_t> sorted = firsts;
  std::sort(sorted.begin(), sorted.end());
  double advance = 0;
  for (unsigned g = 0; g < count; ++g) advance += position[g].x_advance * face.scale;
  const double room = static_cast<double>(run.cells) * kCell;
  double sx = advance > 0 ? room / advance : 1;
  // (in steps of 1/32, down: each scale is a font of its own in a PDF, and
  // a run then shows with the same few, its cells a little wider at most)
  sx = std::floor(std::min(sx, kMostStretch) * 32) / 32;
  const double left = advance > 0 ? (room - advance * sx) / 2 : 0;
  // Each character's item, in the file's order: x f code, or a plain one.
  struct Placed {
    double x;
    int font = -1, code = 0;  ///< font -1: the character itself, plainly
  };
  std::vector<Placed> placed(run.to - run.from);
  double pen = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const unsigned g0 = starts[k];
    const unsigned g1 = k + 1 < starts.size() ? starts[k + 1] : count;
    const std::uint32_t first = firsts[k];
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), first);
    const std::uint32_t last = next == sorted.end() ? static_cast<std::uint32_t>(run.to) : *next;
    double width = 0;
    bool missing = false;
    for (unsigned g = g0; g < g1; ++g) {
      width += position[g].x_advance * face.scale;
      missing = missing || info[g].codepoint == 0;
    }
    const std::size_t n = last - first;
    const double cluster_x = x + (left + pen * sx) / kCell;
    if (missing) {
      for (std::size_t i = first; i < last; ++i) placed[i - run.from] = {cluster_x};
      pen += width;
      continue;
    }
    // The first character's glyph draws the cluster from where it stands.
    // Left to right it stands at the cluster's left and takes its width,
    // the others' glyphs are empty and take none, after it: a run shows as
    // one string, and an empty glyph is one for its character.  Right to
    // left each takes a share of the width, the first at the last share
    // (where they took none, pdftotext broke the line at the cluster).
    const double share = rtl ? width / static_cast<double>(n) : 0;
    const double origin = rtl ? width - share : 0;
    std::string drawing;
    int box[4] = {0, 0, 0, 0};
    bool inked = false;
    double gx = 0;
    for (unsigned g = g0; g < g1; ++g) {
      const Outline& outline = OutlineOf(fonts, face, info[g].codepoint);
      const double dx = gx + position[g].x_offset * face.scale - origin;
      const double dy = position[g].y_offset * face.scale;
      gx += position[g].x_advance * face.scale;
      if (outline.id < 0) continue;
      AppendNumber(drawing, dx);
      AppendNumber(drawing, dy);
      drawing += std::to_string(outline.id) + " D ";
      const int b[4] = {static_cast<int>(std::floor(outline.x0 + dx)),
                        static_cast<int>(std::floor(outline.y0 + dy)),
                        static_cast<int>(std::ceil(outline.x1 + dx)),
                        static_cast<int>(std::ceil(outline.y1 + dy))};
      if (!inked) {
        std::copy(b, b + 4, box);
      } else {
        box[0] = std::min(box[0], b[0]), box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]), box[3] = std::max(box[3], b[3]);
      }
      inked = true;
    }
    const int empty[4] = {0, 0, 0, 0};
    for (std::size_t i = first; i < last; ++i) {
      const std::size_t j = i - first;
      const double at = rtl ? width - share * static_cast<double>(j + 1) : j == 0 ? 0 : width;
      const Slot slot = SlotFor(fonts, chars[i].cp, rtl || j > 0 ? share : width,
                                j == 0 ? drawing : std::string(), j == 0 ? box : empty);
      placed[i - run.from] = {cluster_x + at * sx / kCell, slot.font, slot.code};
    }
    pen += width;
  }
  // Out in the file's order, the scale first: a plain character (a glyph
  // the font lacks) goes as text.
  AppendNumber(items, sx);
  items += "S ";
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].font < 0) {
      std::size_t j = i;
      while (j + 1 < placed.size() && placed[j + 1].font < 0 && placed[j + 1].x == placed[i].x) {
        ++j;
      }
      plain(run.from + i, run.from + j + 1, placed[i].x);
      i = j;
      continue;
    }
    AppendNumber(items, placed[i].x);
    items += std::to_string(placed[i].font) + ' ' + std::to_string(placed[i].code) + " G ";
  }
}

/// Where a line may break inside a field: before a character that takes
/// cells, but not after a virama or a joiner (which bind a cluster).
bool BreaksBefore(const std::vector<Char>& chars, std::size_t i) {
  if (chars[i].cells == 0) return false;
  if (i == 0) return true;
  const std::uint32_t before = chars[i - 1].cp;
  return before != 0x200D && hb_unicode_combining_class(hb_unicode_funcs_get_default(), before) !=
                                 HB_UNICODE_COMBINING_CLASS_VIRAMA;
}

}  // namespace

namespace {

/// A line that holds a character to shape, as velk's input, to out; false
/// where it goes as it is (none to shape after all, no fontconfig, or too
/// long a line for velk's literal once shaped).
/// The paragraph direction of the characters in fonts.chars (their code
/// points and bidi types left in fonts.cps and fonts.types): the setting's,
/// else their first strong character's, else left to right.
FriBidiParType LineDirection(const ShapeSettings& settings, Fonts& fonts) {
  const std::size_t size = fonts.chars.size();
  const auto n = static_cast<FriBidiStrIndex>(size);
  fonts.cps.resize(size);
  for (std::size_t i = 0; i < size; ++i) fonts.cps[i] = fonts.chars[i].cp;
  fonts.types.resize(size);
  fribidi_get_bidi_types(fonts.cps.data(), n, fonts.types.data());
  const bool rtl = settings.direction == Direction::Rtl ||
                   (settings.direction == Direction::Auto &&
                    fribidi_get_par_direction(fonts.types.data(), n) == FRIBIDI_PAR_RTL);
  return rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
}

/// A run of a terminal's style, or the text between two, on a line that
/// holds their passages: shaped whole, in the line's direction, and handed
/// to the show that comes next (the terminal prologue's, in the style).
struct Segment {
  FriBidiParType base;
  bool literal_open;  ///< velk has a literal open where it starts
  bool more;          ///< the line goes on after it
};

bool ShapeLine(Shaping& shaping, std::string_view line, std::string& out,
               const Segment* segment = nullptr) {
  Fonts& fonts = *shaping.fonts;
  std::vector<Char>& chars = fonts.chars;
  Decode(line, chars);
  // (velk drops a control character, which would move the bytes in the
  // string that VelkShape gets from where the items say)
  const auto dropped = [](const Char& c) { return (c.cp < 0x20 && c.cp != '\t') || c.cp == 0x7F; };
  if (std::none_of(chars.begin(), chars.end(),
                   [](const Char& c) { return c.valid && Shaped(c.cp); }) ||
      std::any_of(chars.begin(), chars.end(), dropped) || !Start(fonts, shaping.settings)) {
    return false;
  }
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  const std::size_t size = chars.size();
  const FriBidiParType line_base = LineDirection(shaping.settings, fonts);
  const FriBidiParType base = segment != nullptr ? segment->base : line_base;
  fonts.brackets.resize(size);
  fonts.line_levels.assign(size, 0);
  fribidi_get_bracket_types(fonts.cps.data(), n, fonts.types.data(), fonts.brackets.data());
  // Each character's script, a common or inherited one's that of the
  // character before it (at the start, the first one after it that has one).
  std::vector<int>& scripts = fonts.scripts;
  scripts.assign(size, HB_SCRIPT_COMMON);
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  int last = HB_SCRIPT_INVALID;
  for (std::size_t i = 0; i < size; ++i) {
    const hb_script_t script = hb_unicode_script(unicode, chars[i].cp);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED &&
        script != HB_SCRIPT_UNKNOWN) {
      last = script;
    }
    scripts[i] = last;
  }
  for (std::size_t i = size; i-- > 0;) {
    if (scripts[i] == HB_SCRIPT_INVALID)
      scripts[i] = i + 1 < size ? scripts[i + 1] : HB_SCRIPT_COMMON;
  }
  std::size_t end = size;  // the line's last character that is no blank, and one past
  while (end > 0 && (chars[end - 1].cp == ' ' || chars[end - 1].cp == '\t')) --end;

  if (segment == nullptr) fonts.defs.clear();
  std::string& body = fonts.body;
  body.clear();
  const auto lay = [&]() -> bool {
    bool literal_text = false;  // text in velk's open literal
    long col = 0;
    const long columns = segment != nullptr ? 0 : shaping.settings.columns;
    const auto plain = [&](std::size_t from, std::size_t to) {
      if (from == to) return;
      body.append(
          line.substr(chars[from].at, chars[to - 1].at + chars[to - 1].bytes - chars[from].at));
      for (std::size_t i = from; i < to; ++i) {
        literal_text = chars[i].cp != '\t';  // (velk ends its literal at a tab)
        col = chars[i].cp == '\t' ? (col / shaping.settings.tab + 1) * shaping.settings.tab
                                  : col + chars[i].cells;
        if (columns > 0 && col >= columns) col -= columns - 1;
      }
    };
    const auto separates = [&](std::size_t i) {
      return segment == nullptr && (Separator(chars[i].cp) ||
                                    (chars[i].cp == ' ' && i + 1 < size && chars[i + 1].cp == ' '));
    };
    for (std::size_t i = 0; i < size;) {
      if (separates(i)) {
        std::size_t j = i;
        while (j < size && (Separator(chars[j].cp) || chars[j].cp == ' ')) ++j;
        plain(i, j);
        i = j;
        continue;
      }
      std::size_t j = i;
      while (j < size && !separates(j)) ++j;
      std::size_t a = i;
      std::size_t b = j;
      while (segment == nullptr && a < b && chars[a].cp == ' ') ++a;
      while (segment == nullptr && b > a && chars[b - 1].cp == ' ') --b;
      plain(i, a);
      bool needs = false;
      for (std::size_t k = a; k < b && !needs; ++k) {
        needs = chars[k].valid && (Shaped(chars[k].cp) || FRIBIDI_IS_RTL(fonts.types[k]));
      }
      if (!needs) {
        plain(a, b);
      } else {
        // The field's levels, the line's direction its paragraph's.
        FriBidiParType field_base = base;
        if (fribidi_get_par_embedding_levels_ex(fonts.types.data() + a, fonts.brackets.data() + a,
                                                static_cast<FriBidiStrIndex>(b - a), &field_base,
                                                fonts.line_levels.data() + a) == 0) {
          return false;
        }
        for (std::size_t p = a; p < b;) {
          // The piece that fits the rest of the line (with the wrap's arrow
          // where more follows), broken between clusters, at a space where
          // lines wrap at words.
          std::size_t q = b;
          long cells = 0;
          for (std::size_t k = p; k < b; ++k) cells += chars[k].cells;
          const bool last_piece = b >= end;
          if (columns > 0 && col + cells + (last_piece ? 0 : 1) > columns) {
            if (col > 0 && col + 2 > columns) col = 0;  // (the prologue starts the next line)
            const long room = columns - col - 1;
            long used = 0;
            std::size_t fits = p;
            std::size_t space = p;
            for (std::size_t k = p; k < b; ++k) {
              if (k > p && BreaksBefore(chars, k)) {
                fits = k;
                if (chars[k - 1].cp == ' ') space = k;
              }
              used += chars[k].cells;
              if (used > room) break;
              fits = k + 1 == b ? b : fits;
            }
            q = shaping.settings.words && space > p ? space : fits;
            if (q == p) {
              if (col > 0) {
                col = 0;
                continue;
              }
              q = p + 1;
              while (q < b && !BreaksBefore(chars, q)) ++q;
            }
            cells = 0;
            for (std::size_t k = p; k < q; ++k) cells += chars[k].cells;
          }
          const bool more = segment != nullptr ? segment->more : q < end;
          // The piece in the bidi algorithm's order: its runs of one level,
          // script and kind, where each stands.
          const std::size_t length = q - p;
          fonts.levels.assign(fonts.line_levels.begin() + static_cast<long>(p),
                              fonts.line_levels.begin() + static_cast<long>(q));
          fonts.map.resize(length);
          for (std::size_t k = 0; k < length; ++k) fonts.map[k] = static_cast<FriBidiStrIndex>(k);
          if (fribidi_reorder_line(0, fonts.types.data() + p, static_cast<FriBidiStrIndex>(length),
                                   0, field_base, fonts.levels.data(), nullptr,
                                   fonts.map.data()) == 0) {
            return false;
          }
          std::vector<std::size_t> visual(length);
          for (std::size_t v = 0; v < length; ++v)
            visual[static_cast<std::size_t>(fonts.map[v])] = v;
          std::vector<Run> runs;
          for (std::size_t k = p; k < q;) {
            std::size_t r = k + 1;
            while (r < q && fonts.levels[r - p] == fonts.levels[k - p] &&
                   scripts[r] == scripts[k] && chars[r].valid == chars[k].valid) {
              ++r;
            }
            Run run = {k, r, fonts.levels[k - p], scripts[k], false, length, 0};
            for (std::size_t t = k; t < r; ++t) {
              run.shaped = run.shaped || (chars[t].valid && Shaped(chars[t].cp));
              run.visual = std::min(run.visual, visual[t - p]);
              run.cells += chars[t].cells;
            }
            run.shaped = chars[k].valid && (run.shaped || (run.level & 1) != 0);
            runs.push_back(run);
            k = r;
          }
          std::vector<std::size_t> order(runs.size());
          for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
          std::sort(order.begin(), order.end(),
                    [&](std::size_t x, std::size_t y) { return runs[x].visual < runs[y].visual; });
          std::vector<double> xs(runs.size());
          double x = 0;
          for (const std::size_t k : order) {
            xs[k] = x;
            x += static_cast<double>(runs[k].cells);
          }
          std::string items;
          for (std::size_t k = 0; k < runs.size(); ++k)
            ShapeRun(fonts, runs[k], xs[k], chars[p].at, items);
          const std::string_view piece =
              line.substr(chars[p].at, chars[q - 1].at + chars[q - 1].bytes - chars[p].at);
          const std::string shape = std::to_string(cells) + (more ? " 1 (" : " 0 (") + items + ')';
          if (segment != nullptr) {
            // (the segment whole: the show after it takes it)
            body += segment->literal_open ? "\036) show " : "\036";
            body += shape;
            body += kShapeNext;
            body += segment->literal_open ? " (\036" : "\036";
            body.append(piece);
          } else {
            if (literal_text) body += kNewLiteral;
            body.append(piece);
            body += "\036) " + shape;
            body += kShapeEnd;
          }
          literal_text = false;
          col += cells;
          p = q;
        }
      }
      plain(b, j);
      i = j;
    }
    return true;
  };
  const bool laid = lay();
  if (segment != nullptr) {
    // (the definitions stay in fonts.defs, for the caller to put first)
    if (!laid) return false;
    out += body;
    return true;
  }
  if (!fonts.defs.empty()) {
    out += '\036';
    out += fonts.defs;
    out += '\036';
  }
  if (!laid || body.size() > kMostLiteral) return false;
  out += body;
  return true;
}

bool MayHoldShaped(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return MayBeShaped(static_cast<unsigned char>(c)); });
}

/// Whether a passage is one of the terminal step's: a new literal, or a
/// run's style.
bool TerminalPassage(std::string_view passage) {
  const auto ends = [&](std::string_view end) {
    return passage.size() > end.size() + 2 && passage.substr(0, 2) == ") " &&
           passage.substr(passage.size() - end.size()) == end;
  };
  return passage == ") show (" || ends(" VelkTermRun (") || ends(" VelkTermInk (");
}

/// A line that holds the terminal step's passages: each run of a style,
/// and each stretch between them, shaped whole where it needs it, in the
/// line's direction; as it is where it holds a tab (velk ends its literal
/// there), a control character or another passage.
bool ShapeStyledLine(Shaping& shaping, std::string_view line, std::string& out) {
  struct Part {
    std::string_view text;
    bool passage;
    long cells = 0;
  };
  std::vector<Part> parts;
  for (std::size_t from = 0; from <= line.size();) {
    const std::size_t open = line.find('\036', from);
    parts.push_back(
        {line.substr(from, open == std::string_view::npos ? line.size() - from : open - from),
         false});
    if (open == std::string_view::npos) break;
    const std::size_t close = line.find('\036', open + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view passage = line.substr(open + 1, close - open - 1);
    if (!TerminalPassage(passage)) return false;
    parts.push_back({passage, true});
    from = close + 1;
  }
  // The line's text, for its direction, and each run's cells; and no two
  // runs that read right to left, whose order the bidi algorithm would
  // change across them (each is ordered within its own cells): such a line
  // goes as it is.
  std::string text;
  Fonts& fonts = *shaping.fonts;
  int right_to_left = 0;
  for (Part& part : parts) {
    if (part.passage) continue;
    if (part.text.find('\t') != std::string_view::npos) return false;
    text.append(part.text);
    Decode(part.text, fonts.chars);
    bool rtl = false;
    for (const Char& c : fonts.chars) {
      part.cells += c.cells;
      rtl = rtl || FRIBIDI_IS_RTL(fribidi_get_bidi_type(c.cp));
    }
    right_to_left += rtl ? 1 : 0;
  }
  if (right_to_left > 1) return false;
  Decode(text, fonts.chars);
  const FriBidiParType base = LineDirection(shaping.settings, fonts);
  fonts.defs.clear();
  std::string body;
  std::string shaped;
  bool written = false;  // velk has a literal open
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const Part& part = parts[k];
    if (part.passage) {
      body += '\036';
      body.append(part.text);
      body += '\036';
      written = true;
      continue;
    }
    bool more = false;
    for (std::size_t later = k + 1; later < parts.size() && !more; ++later) {
      more = !parts[later].passage &&
             parts[later].text.find_first_not_of(' ') != std::string_view::npos;
    }
    const Segment segment = {base, written, more};
    // (a run is drawn whole: one as wide as a line would pass the right
    // limit, and goes as it is, for the wrap to carry on)
    const bool fits = shaping.settings.columns == 0 || part.cells < shaping.settings.columns;
    shaped.clear();
    if (fits && MayHoldShaped(part.text) && ShapeLine(shaping, part.text, shaped, &segment)) {
      body += shaped;
    } else {
      body.append(part.text);
    }
    written = written || !part.text.empty();
  }
  if (!fonts.defs.empty()) {
    out += '\036';
    out += fonts.defs;
    out += '\036';
  }
  out += body;
  return true;
}

void EndLine(Shaping& shaping, std::string_view line, std::string& out) {
  const bool shaped = MayHoldShaped(line) && (line.find('\036') != std::string_view::npos
                                                  ? ShapeStyledLine(shaping, line, out)
                                                  : ShapeLine(shaping, line, out));
  if (!shaped) out.append(line);
}

}  // namespace

void ShapeText(Shaping& shaping, std::string_view text, std::string& out) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // The bytes up to the next line end, or a passage's switch
    std::size_t stop = i;
    while (stop < n && text[stop] != '\036' &&
           (shaping.in_passage || (text[stop] != '\n' && text[stop] != '\f'))) {
      ++stop;
    }
    const std::string_view part = text.substr(i, stop - i);
    if (shaping.long_line) {
      out.append(part);
    } else if (stop < n && text[stop] != '\036' && shaping.line.empty()) {
      EndLine(shaping, part, out);  // a whole line in the block: read where it is
    } else {
      shaping.line.append(part);
    }
    if (!shaping.long_line && shaping.line.size() > kLongestLine) {
      out.append(shaping.line);
      shaping.line.clear();
      shaping.long_line = true;
    }
    if (stop == n) return;
    const char c = text[stop];
    i = stop + 1;
    if (c == '\036') {
      (shaping.long_line ? out : shaping.line) += c;
      shaping.in_passage = !shaping.in_passage;
      continue;
    }
    if (!shaping.long_line && !shaping.line.empty()) EndLine(shaping, shaping.line, out);
    shaping.line.clear();
    shaping.long_line = false;
    out += c;
  }
}

void EndShaping(Shaping& shaping, std::string& out) {
  if (!shaping.line.empty()) EndLine(shaping, shaping.line, out);
  shaping.line.clear();
  shaping.long_line = false;
  shaping.in_passage = false;
}
