// SPDX-License-Identifier: MIT
// Fuzzes the command line and the translation together.  The fuzzer's bytes
// are argument lines, an empty line, then the input text (without an empty
// line, all of them are text).  The document is decoded back against the
// input: whatever the bytes, it must be a sound document that shows exactly
// the printable input, and cutting the input into blocks must not change it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory_output.h"
#include "settings.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t where) {
  std::fprintf(stderr, "document fault at byte %zu: %s\n", where, what);
  std::abort();
}

// Walks the body and the input side by side.
void CheckBody(std::string_view body, std::string_view text, const std::string& page_setup) {
  std::size_t o = 0;
  bool embedded = false;
  bool literal_open = false;
  std::size_t characters = 0;  // in the open literal, as the printer counts them
  bool passage_line_open = false;
  auto expect = [&](std::string_view piece, const char* what) {
    if (body.compare(o, piece.size(), piece) != 0) Fail(what, o);
    o += piece.size();
  };
  // A passage that ends with no literal open ends its last line.
  auto end_passage = [&]() {
    if (passage_line_open && !literal_open) expect("\n", "passage not followed by a line end");
    passage_line_open = false;
  };
  for (const char byte : text) {
    const auto b = static_cast<unsigned char>(byte);
    if (embedded) {
      if (b == 0x1E) {
        embedded = false;
        end_passage();
      } else {
        expect(std::string_view(&byte, 1), "embedded byte not copied as it is");
        passage_line_open = b != '\n';
        // Copied into an open literal, it is one of its characters.
        characters += literal_open ? 1 : 0;
      }
    } else if (b == 0x1E) {
      embedded = true;
    } else if (b >= 0x20) {
      // No text byte goes into a literal that holds 65,535 characters, a
      // passage's among them (a passage itself is never split).
      if (literal_open && characters >= 65535) {
        expect(") show\n", "literal longer than 65,535 characters");
        literal_open = false;
      }
      if (!literal_open) {
        expect("(", "printable byte outside a string literal");
        characters = 0;
      }
      literal_open = true;
      ++characters;
      if (o >= body.size()) Fail("document ends inside a literal", o);
      const auto c = static_cast<unsigned char>(body[o]);
      if (c < 0x20 || c > 0x7E) Fail("byte outside 0x20 to 0x7E in a literal", o);
      if (c == '(' || c == ')') Fail("unescaped parenthesis in a literal", o);
      unsigned shown = c;
      if (c == '\\') {
        const std::string_view rest = body.substr(o + 1, 3);
        if (!rest.empty() && (rest[0] == '\\' || rest[0] == '(' || rest[0] == ')')) {
          shown = static_cast<unsigned char>(rest[0]);
          o += 2;
        } else if (rest.size() == 3 && rest[0] >= '0' && rest[0] <= '3' && rest[1] >= '0' &&
                   rest[1] <= '7' && rest[2] >= '0' && rest[2] <= '7') {
          shown =
              static_cast<unsigned>((rest[0] - '0') * 64 + (rest[1] - '0') * 8 + (rest[2] - '0'));
          o += 4;
        } else {
          Fail("unescaped backslash in a literal", o);
        }
      } else {
        ++o;
      }
      if (shown != b) Fail("literal shows another byte than the input", o);
    } else if (b == '\n') {
      expect(literal_open ? ") show newline\n" : "newline\n", "line feed");
      literal_open = false;
    } else if (b == '\t') {
      expect(literal_open ? ") show xtab " : "xtab ", "tab");
      literal_open = false;
    } else if (b == '\f') {
      if (literal_open) expect(") show\n", "literal not closed at a page change");
      expect("showpage restore save\n", "page change");
      expect(page_setup, "page set-up lines at a page change");
      expect("leftmargin top moveto %  new page starting point\n", "new page start");
      literal_open = false;
    }
  }
  end_passage();
  if (literal_open) expect(") show\n", "literal not closed at the end");
  expect("showpage restore\n", "document end");
  if (o != body.size()) Fail("more after the document end", o);
}

// The document for text: its header, its body decoded against text, and the
// same bytes from blocks of sizes drawn from seed.
void CheckDocument(const PageSettings& settings, std::string_view text, std::uint32_t seed) {
  const std::string document = TranslateToString(settings, text);
  const std::string header = HeaderToString(settings);
  if (document.compare(0, header.size(), header) != 0)
    Fail("document does not start with its header", 0);
  CheckBody(std::string_view(document).substr(header.size()), text,
            PageSetupToString(settings, PageSetupPlacement::AtFormFeed));
  std::vector<std::size_t> blocks;
  for (int i = 0; i < 8; ++i) {
    seed = seed * 1103515245U + 12345U;
    blocks.push_back(1 + (seed >> 16) % (text.size() / 2 + 1));
  }
  if (TranslateToString(settings, text, true, blocks) != document) {
    Fail("blocks of other sizes give another document", 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view text = bytes;
  std::vector<std::string> words = {"velk"};
  const std::size_t blank = bytes.find("\n\n");
  if (blank != std::string_view::npos) {
    for (std::string_view lines = bytes.substr(0, blank + 1); !lines.empty();) {
      const std::size_t end = lines.find('\n');
      words.emplace_back(lines.substr(0, end));
      lines.remove_prefix(end + 1);
    }
    text = bytes.substr(blank + 2);
  }
  std::vector<const char*> arguments;
  for (const std::string& word : words) arguments.push_back(word.c_str());
  PageSettings settings;
  const CommandLineResult result =
      ReadCommandLine(static_cast<int>(arguments.size()), arguments.data(), settings);
  if (result.error != CommandLineError::None) return 0;

  std::uint32_t seed = 2166136261U;
  for (const char c : text) seed = (seed ^ static_cast<unsigned char>(c)) * 16777619U;
  CheckDocument(settings, text, seed);
  // One input in sixteen again behind a line that nearly fills a literal, so
  // that the fuzzer's bytes meet the literal limit.
  if (seed % 16 == 0) {
    const std::string behind = std::string(65535 - 64 + seed % 128, 'x') + std::string(text);
    CheckDocument(settings, behind, seed);
  }
  return 0;
}
