// SPDX-License-Identifier: MIT
// The table of byte forms: what each input byte writes into the body, with
// and without an open string literal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "VELK22A.h"
#include "document.h"

/// Room for the longest form of a byte: a line feed after an open literal.
inline constexpr std::size_t kFormReach = 16;

enum class ByteAction : std::uint8_t {
  Plain,  ///< printable, written as it is into the string literal
  Form,   ///< every other byte but the two below: written from its form
  FormFeed,
  Switch,  ///< EmbeddedSwitch
};

/// What each byte writes outside embedded mode, with no literal open (text[0])
/// and with one open (text[1]), and what it does to characters_in_line.
struct ByteForm {
  ByteAction action;
  std::uint8_t length[2];
  std::uint8_t characters;   ///< added to the open literal: 1 or 0
  std::uint64_t keep;        ///< all ones, or 0 where the byte closes the literal
  char text[2][kFormReach];  ///< padded with zeros, so that it is copied in one step
};

constexpr void SetText(ByteForm& form, bool open, std::string_view first,
                       std::string_view second = {}) {
  std::size_t length = 0;
  for (const std::string_view part : {first, second}) {
    for (const char c : part) {
      form.text[open][length++] = c;
    }
  }
  form.length[open] = static_cast<std::uint8_t>(length);
}

constexpr std::array<ByteForm, 256> MakeByteForms() {
  std::array<ByteForm, 256> forms{};
  for (unsigned n = 0; n < 256; ++n) {
    ByteForm& form = forms[n];
    form.keep = ~std::uint64_t{0};
    char literal[4] = {static_cast<char>(n)};  // \%03o from 0x7F on
    std::size_t literal_length = 1;
    if (n == '\\' || n == '(' || n == ')') {
      literal[0] = '\\';
      literal[1] = static_cast<char>(n);
      literal_length = 2;
    } else if (n >= 0x7F) {
      literal[0] = '\\';
      literal[1] = static_cast<char>('0' + (n >> 6));
      literal[2] = static_cast<char>('0' + ((n >> 3) & 7));
      literal[3] = static_cast<char>('0' + (n & 7));
      literal_length = 4;
    }
    form.action = ByteAction::Form;  // other control bytes: an empty form, no trace
    if (n >= 0x20) {
      form.action = literal_length == 1 ? ByteAction::Plain : ByteAction::Form;
      form.characters = 1;
      SetText(form, false, kOpenString, {literal, literal_length});
      SetText(form, true, {literal, literal_length});
    } else if (n == '\n') {
      form.keep = 0;
      SetText(form, false, kNewline, "\n");
      SetText(form, true, kShowNewline, "\n");
    } else if (n == '\t') {
      form.keep = 0;
      SetText(form, false, kTab);
      SetText(form, true, kShowTab);
    } else if (n == '\f') {
      form.action = ByteAction::FormFeed;
    } else if (n == EmbeddedSwitch) {
      form.action = ByteAction::Switch;
    }
  }
  return forms;
}

inline constexpr std::array<ByteForm, 256> kByteForms = MakeByteForms();
