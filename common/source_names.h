// SPDX-License-Identifier: MIT
// What a file's name and a language's name say, for the lexer step of
// velk-print and of velktopdf alike.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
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

/// The language that a file's name says where highlight does not tell it
/// by the name itself: shells' start-up files, systemd's units, TOML (as
/// INI, which its lines are), a container's build file; empty where none.
inline std::string LanguageByName(const std::string& name) {
  struct Known {
    const char* name;  ///< a whole name, or an ending from its dot
    const char* language;
  };
  static constexpr Known kKnown[] = {
      {"CMakeLists.txt", "cmake"},
      {"Containerfile", "docker"},
      {".bashrc", "sh"},
      {".bash_profile", "sh"},
      {".bash_logout", "sh"},
      {".profile", "sh"},
      {".zshrc", "sh"},
      {".kshrc", "sh"},
      {".toml", "ini"},
      {".service", "ini"},
      {".socket", "ini"},
      {".timer", "ini"},
      {".target", "ini"},
      {".mount", "ini"},
      {".automount", "ini"},
      {".path", "ini"},
      {".slice", "ini"},
      {".swap", "ini"},
      {".network", "ini"},
      {".netdev", "ini"},
      {".link", "ini"},
  };
  const std::size_t slash = name.rfind('/');
  const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string ending = Ending(name);
  const Known* found = std::find_if(std::begin(kKnown), std::end(kKnown), [&](const Known& known) {
    return base == known.name || (known.name[0] == '.' && ending == known.name);
  });
  return found == std::end(kKnown) ? std::string() : found->language;
}

/// The language of a text type of CUPS's (mime.types), as highlight names
/// it; empty for text/plain and any other.
inline std::string LanguageByType(std::string_view type) {
  constexpr std::string_view kTypes[][2] = {
      {"application/x-csource", "c"}, {"application/x-perl", "perl"},
      {"application/x-shell", "sh"},  {"application/x-cshell", "tcsh"},
      {"text/html", "html"},
  };
  const auto* found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                   [&](const auto& known) { return type == known[0]; });
  return found == std::end(kTypes) ? std::string() : std::string((*found)[1]);
}

/// The paper style's theme for a file: paper-diff for a patch (its removed
/// and added lines in colours of their own, which highlight's themes give a
/// language's keywords), else paper.  language: as given to highlight, or
/// empty where highlight chooses by the name.
inline const char* PaperTheme(const std::string& language, const std::string& name) {
  const std::string ending = Ending(name);
  const bool patch = language == "diff" || language == "patch" ||
                     (language.empty() && (ending == ".diff" || ending == ".patch"));
  return patch ? "paper-diff" : "paper";
}

/// Whether a name says the file is text, not source (.txt, .text, .log,
/// .out, but CMakeLists.txt): such a file is never highlighted unless its
/// language is named.
inline bool IsTextName(const std::string& name) {
  if (!LanguageByName(name).empty()) return false;
  const std::string ending = Ending(name);
  for (const char* text : {".txt", ".text", ".log", ".out"}) {
    if (strcasecmp(ending.c_str(), text) == 0) return true;
  }
  return false;
}
