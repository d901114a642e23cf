// SPDX-License-Identifier: MIT
// Fuzzes the terminal step: the fuzzer's first byte chooses UTF-8 or
// Latin-1 and the block size, the rest is a file.  Whatever the bytes, the
// step ends; cutting the file into blocks changes nothing of velk's input;
// and that input holds no escape, backspace or carriage return (they were
// read, not passed on), and no 0x1E but those of its own passages, each
// one of the two forms that the terminal prologue reads.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t where) {
  std::fprintf(stderr, "terminal step fault at byte %zu: %s\n", where, what);
  std::abort();
}

std::string Translated(bool utf8, std::string_view file, std::size_t block) {
  TerminalText text;
  text.utf8 = utf8;
  std::string out;
  for (std::size_t at = 0; at < file.size(); at += block) {
    // (as velk-print reads it: a block's lines of text alone first, as they are)
    const std::string_view part = file.substr(at, block);
    const std::size_t quiet = QuietLines(text, part, out);
    out.append(part.substr(0, quiet));
    TranslateTerminal(text, part.substr(quiet), out);
  }
  EndTerminal(text, out);
  return out;
}

// A passage of the step's own: ") show (", or a run's ") ... VelkTermRun ("
// or ") ... VelkTermInk (".
bool OwnPassage(std::string_view passage) {
  if (passage == ") show (") return true;
  for (const std::string_view end : {" VelkTermRun (", " VelkTermInk ("}) {
    if (passage.size() > end.size() + 2 && passage.substr(0, 2) == ") " &&
        passage.substr(passage.size() - end.size()) == end) {
      return true;
    }
  }
  return false;
}

void Check(std::string_view out) {
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\033' || c == '\b' || c == '\r') Fail("a control byte passed on", i);
    if (c != '\036') continue;
    if (open == std::string_view::npos) {
      open = i;
    } else {
      if (!OwnPassage(out.substr(open + 1, i - open - 1))) Fail("a passage of no known form", i);
      open = std::string_view::npos;
    }
  }
  if (open != std::string_view::npos) Fail("a passage left open", open);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) == 0;
  const std::size_t block = 1 + (data[0] >> 1) % 17;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string whole = Translated(utf8, file, file.size() + 1);
  Check(whole);
  if (Translated(utf8, file, block) != whole) Fail("the blocks changed the output", block);
  return 0;
}
