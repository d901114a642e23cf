// SPDX-License-Identifier: MIT
// The searches that velk-print's steps make: where the next of a few bytes
// is in a block, eight bytes at a time; whether a file holds a NUL.
#pragma once

#include <unistd.h>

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

/// Whether the file holds a NUL byte, read from its start (highlight's
/// reading ends at one: such a file prints plain).
inline bool HoldsNul(int fd) {
  char block[65536];
  ssize_t got = 0;
  for (off_t at = 0; (got = pread(fd, block, sizeof block, at)) > 0; at += got) {
    if (std::memchr(block, 0, static_cast<std::size_t>(got)) != nullptr) return true;
  }
  return false;
}
