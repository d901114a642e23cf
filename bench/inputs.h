// SPDX-License-Identifier: MIT
// The benchmark inputs, made the same way on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class InputKind { Text, Wide, OneLine, Random, Embedded };

/// Realistic text: lines of 20 to 100 characters of words, some tabs and
/// parentheses, a few bytes above 0x7F, a form feed every 3000 lines.
/// Wide: other statistics, lines of 60 to 200 characters with a tab after
/// one word in eight.  OneLine: words and spaces, no line feed.  Random: every byte value.
/// Embedded: text with an embedded passage every fourth line.
class InputMaker {
 public:
  explicit InputMaker(InputKind kind) : kind_(kind) {}

  /// Appends about size bytes to text.
  void Append(std::string& text, std::size_t size) {
    const std::size_t goal = text.size() + size;
    while (text.size() < goal) {
      if (kind_ == InputKind::Random) {
        for (int i = 0; i < 8; ++i) text += static_cast<char>(Next() >> 24);
        continue;
      }
      AppendLine(text);
    }
  }

 private:
  std::uint32_t Next() {
    state_ = state_ * 1664525U + 1013904223U;
    return state_;
  }

  void AppendLine(std::string& text) {
    const bool wide = kind_ == InputKind::Wide;
    const std::size_t length = wide ? 60 + Next() % 141 : 20 + Next() % 81;
    const std::size_t start = text.size();
    if (kind_ == InputKind::Embedded && lines_ % 4 == 0) text += "\x1e 0.5 setgray \x1e";
    while (text.size() - start < length) {
      const std::uint32_t pick = Next() % 100;
      if (pick < 3) text += '(';
      const std::size_t word = 1 + Next() % 9;
      for (std::size_t i = 0; i < word; ++i) text += static_cast<char>('a' + Next() % 26);
      if (pick < 3) text += ')';
      if (pick == 3) text += '\xe9';
      const std::uint32_t tabs = wide ? 12 : 2;  // in a hundred words
      text += pick >= 4 && pick < 4 + tabs ? '\t' : ' ';
    }
    ++lines_;
    if (kind_ != InputKind::OneLine) {
      text += '\n';
      if (lines_ % 3000 == 0) text += '\f';
    }
  }

  InputKind kind_;
  std::uint32_t state_ = 12345;
  std::size_t lines_ = 0;
};
