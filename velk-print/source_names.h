// SPDX-License-Identifier: MIT
// What a file's name and a language's name say, for the lexer step of
// velk-print and of velktopdf alike.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

/// Whether a language's name can go to highlight as it is (c, cpp, python,
/// sh, rust): letters, digits and + # _ -, at most 32 (velktopdf's
/// velk-highlight too).
inline bool IsLanguageName(std::string_view name) {
  return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("+#_-", c) != nullptr;
  });
}

/// A file's name's ending from its last dot (".c"); empty where it has none.
inline std::string Ending(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
}

/// Whether a name says the file is text, not source (.txt, .text, .log,
/// .out): such a file is never highlighted unless its language is named.
inline bool IsTextName(const std::string& name) {
  const std::string ending = Ending(name);
  for (const char* text : {".txt", ".text", ".log", ".out"}) {
    if (strcasecmp(ending.c_str(), text) == 0) return true;
  }
  return false;
}
