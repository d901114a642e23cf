// Runs the translation into memory, for the tests and the fuzzers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "VELK22A.h"
#include "document.h"
#include "io.h"

inline int AppendToString(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return 0;
}

/// A whole document in memory.  The input is cut into blocks of block_size
/// bytes (0: one block), as a pipe might hand them over.
inline std::string TranslateToString(const PageSettings& settings, std::string_view input,
                                     bool with_header = true, std::size_t block_size = 0) {
  std::string document;
  auto out = std::make_unique<Output>();
  out->sink = AppendToString;
  out->context = &document;
  if (with_header) {
    WriteDocumentHeader(*out, settings);
  }
  LoopState state;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t done = 0;
  while (done < input.size()) {
    const std::size_t size =
        block_size == 0 || input.size() - done < block_size ? input.size() - done : block_size;
    TranslateBlock(state, settings, bytes + done, size, *out);
    done += size;
  }
  EndDocument(state, *out);
  FlushOutput(*out);
  return document;
}
