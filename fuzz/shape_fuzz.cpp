// SPDX-License-Identifier: MIT
// Fuzzes the shaping step: the fuzzer's first byte chooses the direction,
// the columns and the block size, the rest is a file, which the terminal
// step makes velk's input first (its styles become passages), as
// velk-print does.  Whatever the bytes, the step ends; out of passages it
// gives back its input, byte for byte; cutting the input into blocks
// changes nothing; and each passage is the terminal step's or one of the
// forms that the utf8 prologue reads.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shape.h"
#include "terminal.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t where) {
  std::fprintf(stderr, "shaping step fault at byte %zu: %s\n", where, what);
  std::abort();
}

std::string Shaped(const ShapeSettings& settings, std::string_view text, std::size_t block) {
  Shaping shaping(settings);
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += block)
    ShapeText(shaping, text.substr(at, block), out);
  EndShaping(shaping, out);
  return out;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The step's passages: ") show (", a piece's ") N M (...) VelkShape (", and
// the definitions before a line (outlines and glyphs, a line each).
bool OwnPassage(std::string_view passage) {
  if (passage == ") show (") return true;
  for (const std::string_view end :
       {") VelkShape (", ") VelkShapeNext (", " VelkTermRun (", " VelkTermInk ("}) {
    if (passage.substr(0, 2) == ") " && EndsWith(passage, end)) return true;
  }
  if (EndsWith(passage, ") VelkShapeNext") && passage.find('(') != std::string_view::npos &&
      passage.find(')') != std::string_view::npos) {
    return true;  // (at a line's start, where velk has no literal open)
  }
  for (std::size_t from = 0; from < passage.size();) {
    std::size_t end = passage.find('\n', from);
    if (end == std::string_view::npos) return false;
    const std::string_view line = passage.substr(from, end - from);
    if (!EndsWith(line, ") VelkShapeOutline") && !EndsWith(line, ") VelkShapeGlyph") &&
        line.substr(0, 2) != "% ") {
      return false;
    }
    from = end + 1;
  }
  return !passage.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  ShapeSettings settings;
  settings.direction = choice % 3 == 0   ? Direction::Auto
                       : choice % 3 == 1 ? Direction::Ltr
                                         : Direction::Rtl;
  settings.columns = (choice / 3) % 4 == 0 ? 0 : 8 + 16 * ((choice / 3) % 4);
  settings.words = (choice & 0x80) != 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  TerminalText terminal;
  std::string text;
  TranslateTerminal(terminal, file, text);
  EndTerminal(terminal, text);
  const std::string whole = Shaped(settings, text, text.size() + 1);
  std::string kept;
  std::size_t open = std::string::npos;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] != '\036') {
      if (open == std::string::npos) kept += whole[i];
      continue;
    }
    if (open == std::string::npos) {
      open = i;
    } else {
      if (!OwnPassage(std::string_view(whole).substr(open + 1, i - open - 1)))
        Fail("a passage of no form", i);
      open = std::string::npos;
    }
  }
  if (open != std::string::npos) Fail("a passage left open", open);
  std::string input;  // the terminal step's text out of its passages
  bool passage = false;
  for (const char c : text) {
    if (c == '\036') {
      passage = !passage;
    } else if (!passage) {
      input += c;
    }
  }
  if (kept != input) Fail("the input not kept", 0);
  const std::size_t block = 1 + (choice >> 4) % 7;
  if (Shaped(settings, text, block) != whole) Fail("blocks change the output", block);
  return 0;
}
