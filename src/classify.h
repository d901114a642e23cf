// SPDX-License-Identifier: MIT
// The classifiers: which bytes of a window of input are events (no plain
// text) and which stop pass one, through the byte table, SSE2 or AVX2.
#pragma once

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>

#include "byte_forms.h"

/// Input is looked at this many bytes at a time, a bit for each byte in a
/// mask.  Per 8 MB of text in memory, medians of three alternating runs:
/// 16 bytes 1.23 GB/s, 32 bytes 1.48 GB/s, 64 bytes 1.80 GB/s.  Fewer windows
/// end in the middle of a line.
inline constexpr std::size_t kWindow = 64;

/// What a window holds: bit i of events for p[i] when it is no plain byte,
/// of stops when it is a form feed or the switch, which end pass one.
struct WindowMasks {
  std::uint64_t events;
  std::uint64_t stops;
};

inline WindowMasks ClassifyPortable(const unsigned char* p) {
  WindowMasks masks = {0, 0};
  for (std::size_t i = 0; i < kWindow; ++i) {
    const ByteAction action = kByteForms[p[i]].action;
    masks.events |= std::uint64_t{action != ByteAction::Plain} << i;
    masks.stops |= std::uint64_t{action == ByteAction::FormFeed || action == ByteAction::Switch}
                   << i;
  }
  return masks;
}

#ifdef __SSE2__
// As a signed byte, b + 1 is above 32 exactly for 0x20 to 0x7E; b | 1 is ')'
// exactly for both parentheses.
inline WindowMasks ClassifySse2(const unsigned char* p) {
  WindowMasks masks = {0, 0};
#pragma GCC unroll 4
  for (std::size_t i = 0; i < kWindow; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i care = _mm_or_si128(
        _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(0x21)),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(')')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\f')),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(EmbeddedSwitch)));
    masks.events |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(care))} << i;
    masks.stops |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stop))} << i;
  }
  return masks;
}

__attribute__((target("avx2"), always_inline)) inline std::uint64_t EventBitsAvx2(__m256i bytes) {
  const __m256i care = _mm256_or_si256(
      _mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), _mm256_add_epi8(bytes, _mm256_set1_epi8(1))),
      _mm256_or_si256(
          _mm256_cmpeq_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(1)), _mm256_set1_epi8(')')),
          _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\'))));
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(care))};
}

__attribute__((target("avx2"), always_inline)) inline __m256i StopBytesAvx2(__m256i bytes) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\f')),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(EmbeddedSwitch)));
}

__attribute__((target("avx2"))) inline WindowMasks ClassifyAvx2(const unsigned char* p) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  WindowMasks masks = {EventBitsAvx2(low) | EventBitsAvx2(high) << 32, 0};
  // Stops are rare: one test for both halves, their positions only where one is.
  const __m256i low_stops = StopBytesAvx2(low);
  const __m256i high_stops = StopBytesAvx2(high);
  const __m256i any = _mm256_or_si256(low_stops, high_stops);
  if (_mm256_testz_si256(any, any) == 0) {
    masks.stops = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low_stops))} |
                  std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high_stops))} << 32;
  }
  return masks;
}
#endif
