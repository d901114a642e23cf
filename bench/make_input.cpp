// SPDX-License-Identifier: MIT
// Writes a benchmark input to standard output.
// Usage: make_input text|wide|one-line|random|embedded MEGABYTES

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inputs.h"

// Streams the chosen input to standard output in chunks of about 4 MiB, all from one InputMaker,
// so its generator state and line count carry on between chunks.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_input text|wide|one-line|random|embedded MEGABYTES\n", stderr);
    return 2;
  }
  const std::string kind_name = argv[1];
  const InputKind kind = kind_name == "wide"       ? InputKind::Wide
                         : kind_name == "one-line" ? InputKind::OneLine
                         : kind_name == "random"   ? InputKind::Random
                         : kind_name == "embedded" ? InputKind::Embedded
                                                   : InputKind::Text;
  // Counts in units of 2^20 bytes: 3 gives 3145728.
  const std::size_t total = std::strtoull(argv[2], nullptr, 10) << 20;
  InputMaker maker(kind);
  std::string chunk;
  for (std::size_t written = 0; written < total;) {
    chunk.clear();
    maker.Append(chunk, std::min<std::size_t>(std::size_t{4} << 20, total - written));
    if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return 1;
    // Append finishes its last line, so a chunk can exceed the request; the loop test stops before
    // total - written could wrap.
    written += chunk.size();
  }
  // Buffered bytes may fail only here.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
