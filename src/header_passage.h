// SPDX-License-Identifier: MIT
// The passage that gives the header prologue a text's name and time, as
// velk-print and velktopdf write it before the text.
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

/// A PostScript string's body for any bytes: the delimiters escaped and
/// every byte outside printable ASCII in octal, so that no name can end
/// the string, or the passage (a 0x1E byte becomes \036).
inline std::string PostScriptString(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < ' ' || c > '~') {
      char octal[8];
      (void)std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

/// "\036(notes.txt) (2026-12-24 18:05) VelkHeaderFile\036": the name, and
/// the time in local time.
inline std::string HeaderPassage(std::string_view name, time_t when) {
  struct tm local = {};
  char date[64] = "";
  if (localtime_r(&when, &local) != nullptr) {
    (void)strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  }
  return "\036(" + PostScriptString(name) + ") (" + date + ") VelkHeaderFile\036";
}

/// "\036globaldict /VelkLanguage /ja_JP.UTF-8 put\036": the language whose
/// forms the utf8 prologue gives Han characters where the text does not say
/// (a locale's name, or a tag such as zh-TW).  Empty where there is none or
/// it holds more than the letters, digits and _ . @ - of those names, so
/// that no text of the environment becomes PostScript.
inline std::string LanguagePassage(std::string_view language) {
  const bool plain = !language.empty() && language.size() <= 32 &&
                     language.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.@-") ==
                         std::string_view::npos;
  return plain ? "\036globaldict /VelkLanguage /" + std::string(language) + " put\036" : "";
}

/// The locale's language as the C library would choose it for characters:
/// LC_ALL, else LC_CTYPE, else LANG; empty where none is set.
inline std::string_view LocaleLanguage() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}
