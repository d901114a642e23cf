// SPDX-License-Identifier: MIT
// The search that velk-print's steps make over each block: where the next
// of a few bytes is, eight bytes at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

/// Where the first of kBytes at or after from is in text, else text's size:
/// each word of eight bytes tested for a byte equal to any of them.
template <unsigned char... kBytes>
std::size_t FindAny(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto has_byte = [](std::uint64_t word, unsigned char b) {
    const std::uint64_t x = word ^ (kOnes * b);
    return (x - kOnes) & ~x & kHighs;
  };
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if ((has_byte(word, kBytes) | ...) != 0) break;
  }
  while (i < text.size() && ((static_cast<unsigned char>(text[i]) != kBytes) && ...)) ++i;
  return i;
}
