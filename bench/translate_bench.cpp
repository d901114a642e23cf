// SPDX-License-Identifier: MIT
// Micro-benchmarks of the translation core, in bytes of input a second.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "VELK22A.h"
#include "inputs.h"

namespace {

int Discard(void*, const char*, std::size_t) {
  return 0;
}

// With the classifier chosen before.
void Translate(benchmark::State& state, InputKind kind) {
  std::string input;
  InputMaker(kind).Append(input, std::size_t{8} << 20);
  const PageSettings settings;
  const auto buffer = std::make_unique<char[]>(kOutputBufferSize);
  Output out = {Discard, nullptr, buffer.get(), 0, 0};
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const auto block = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    LoopState loop;
    for (std::size_t done = 0; done < input.size(); done += block) {
      const std::size_t size = std::min(block, input.size() - done);
      TranslateBlock(loop, settings, bytes + done, size, out);
      FlushOutput(out);
    }
    EndDocument(loop, out);
    FlushOutput(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// With the classifier given, where the build and the processor have it.
void Translate(benchmark::State& state, InputKind kind, Classifier classifier) {
  if (!UseClassifier(classifier)) {
    state.SkipWithError("the build or the processor lacks this classifier");
    return;
  }
  Translate(state, kind);
}

// With the best one that they have, as velk runs.
void TranslateBest(benchmark::State& state, InputKind kind) {
  for (const Classifier classifier : {Classifier::Avx2, Classifier::Sse2, Classifier::Portable}) {
    if (UseClassifier(classifier)) {
      break;
    }
  }
  Translate(state, kind);
}

}  // namespace

BENCHMARK_CAPTURE(TranslateBest, text, InputKind::Text)
    ->Arg(64 << 10)
    ->Arg(16 << 10)
    ->Arg(256 << 10);
BENCHMARK_CAPTURE(TranslateBest, wide, InputKind::Wide)->Arg(64 << 10);
BENCHMARK_CAPTURE(TranslateBest, one_line, InputKind::OneLine)->Arg(64 << 10);
BENCHMARK_CAPTURE(TranslateBest, random_bytes, InputKind::Random)->Arg(64 << 10);
BENCHMARK_CAPTURE(TranslateBest, embedded, InputKind::Embedded)->Arg(64 << 10);
// The other classifiers, for processors without AVX2 and builds without SSE2.
BENCHMARK_CAPTURE(Translate, text_sse2, InputKind::Text, Classifier::Sse2)->Arg(64 << 10);
BENCHMARK_CAPTURE(Translate, wide_sse2, InputKind::Wide, Classifier::Sse2)->Arg(64 << 10);
BENCHMARK_CAPTURE(Translate, text_portable, InputKind::Text, Classifier::Portable)->Arg(64 << 10);

BENCHMARK_MAIN();
