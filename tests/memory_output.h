// SPDX-License-Identifier: MIT
// Runs the translation into memory, for the tests and the fuzzers.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VELK22A.h"
#include "document.h"
#include "io.h"

inline int AppendToString(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

/// One output buffer, reused, that appends to text.
inline Output OutputTo(std::string& text) {
  static const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kOutputBufferSize);
  return {AppendToString, &text, buffer.get(), 0, 0};
}

/// What write puts into an output buffer, as a string.
template <typename Write>
std::string Captured(Write write) {
  std::string text;
  Output out = OutputTo(text);
  write(out);
  FlushOutput(out);
  return text;
}

using Translator = void (*)(LoopState&, const PageSettings&, const unsigned char*, std::size_t,
                            Output&);

/// A whole document in memory.  The input is cut into blocks of the given
/// sizes, used in turn (none, or a 0: one block), as a pipe might hand them
/// over, and translated by translate: the fast path, or the one byte at a time.
inline std::string TranslateToString(const PageSettings& settings, std::string_view input,
                                     bool with_header = true,
                                     const std::vector<std::size_t>& block_sizes = {},
                                     Translator translate = TranslateBlock) {
  return Captured([&](Output& out) {
    if (with_header) {
      WriteDocumentHeader(out, settings);
    }
    LoopState state;
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    std::size_t done = 0;
    for (std::size_t turn = 0; done < input.size(); ++turn) {
      std::size_t size = input.size() - done;
      if (!block_sizes.empty() && block_sizes[turn % block_sizes.size()] != 0) {
        size = std::min(size, block_sizes[turn % block_sizes.size()]);
      }
      translate(state, settings, bytes + done, size, out);
      done += size;
    }
    EndDocument(state, out);
  });
}

/// What the header and the page set-up lines alone give.
inline std::string HeaderToString(const PageSettings& settings) {
  return Captured([&](Output& out) { WriteDocumentHeader(out, settings); });
}

inline std::string PageSetupToString(const PageSettings& settings, PageSetupPlacement placement) {
  return Captured([&](Output& out) { WritePageSetup(out, settings, placement); });
}
