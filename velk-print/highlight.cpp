// SPDX-License-Identifier: MIT
// The lexer step (highlight.h).
#include "highlight.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "find_bytes.h"

namespace {

// Decides whether an input goes through the lexer and, if so, starts it as a child whose output
// comes back through a pipe. StartHighlight weighs the kind of input, its name and its first line,
// lets ModeLine supply a language where the user gave none, and asks LooksLikeSource just whether
// a missing lexer is worth a warning. A return of -1 tells the caller to print the input plain, so
// the checks read regular files with pread, which leaves the descriptor's offset where it was.
constexpr const char* kLexer = "highlight";
constexpr const char* kMissing =
    "velk-print: highlight not found: source code prints plain (Debian package highlight "
    "prints it in colour)\n";
// The themes of velk-print's own, beside the prologues.
constexpr const char* kOwnStyles[] = {"paper", "mono"};

/// The language that an editor's mode line names on the first line
/// (-*- mode: python -*-, -*- python -*-, vim: set ft=python, vi: filetype=sh); empty if none.
std::string ModeLine(std::string_view line) {
  // The extra characters keep names such as C++ and c# whole; a space or a colon ends the word, so
  // "ft=sh:" gives sh.
  const auto word_at = [&](std::size_t at) {
    std::size_t end = at;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) != 0 ||
                                 std::strchr("+-_#", line[end]) != nullptr)) {
      ++end;
    }
    return std::string(line.substr(at, end - at));
  };
  if (const std::size_t emacs = line.find("-*-"); emacs != std::string_view::npos) {
    std::size_t at = emacs + 3;
    while (at < line.size() && line[at] == ' ') ++at;
    if (line.compare(at, 5, "mode:") == 0) {
      at += 5;
      while (at < line.size() && line[at] == ' ') ++at;
    } else if (line.find(':', at) < line.find("-*-", at)) {
      // In "-*- coding: utf-8 -*-" the colon stands before the closing marker, so the text is a
      // variable and not a bare mode name.
      return {};  // variables, but no mode
    }
    return word_at(at);
  }
  for (const std::string_view key : {"ft=", "filetype=", "syntax="}) {
    const std::size_t at = line.find(key);
    // The editor's tag must stand before the key, or an ordinary assignment such as syntax=x in
    // the first line would pass for a mode line.
    if (at != std::string_view::npos && (line.find("vim:") < at || line.find("vi:") < at)) {
      return word_at(at + key.size());
    }
  }
  return {};
}

/// What highlight lists (--list-scripts=langs or themes), as one text; empty
/// where it could not be run.
std::string HighlightList(const char* which) {
  std::FILE* list = std::tmpfile();
  if (list == nullptr) return {};
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  Child lister;
  lister.name = kLexer;
  std::string text;
  // (what it printed, whatever its status: highlight 3.41 lists its
  // themes, then exits with 1)
  if (nothing >= 0 && Start(lister, {kLexer, std::string("--list-scripts=") + which}, nothing,
                            fileno(list), nothing)) {
    (void)Finish(lister, true);
    std::rewind(list);
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, list)) > 0) text.append(block, got);
  }
  if (nothing >= 0) close(nothing);
  (void)std::fclose(list);
  return text;
}

/// Whether the word stands in the text as a word of its own (between
/// blanks or parentheses, or at a line's start or end).
bool HasWord(std::string_view text, std::string_view word) {
  const auto apart = [](char c) { return std::strchr(" \t\n()", c) != nullptr; };
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || apart(text[at - 1])) && (end == text.size() || apart(text[end]))) return true;
  }
  return false;
}

bool LooksLikeSource(const std::string& name, std::string_view first) {
  return first.rfind("#!", 0) == 0 || (!Ending(name).empty() && !IsTextName(name));
}

}  // namespace

bool IsStyleName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
  });
}

bool KnownToHighlight(const Highlighting& highlighting) {
  const bool own = std::any_of(std::begin(kOwnStyles), std::end(kOwnStyles),
                               [&](const char* style) { return highlighting.style == style; });
  if ((highlighting.language.empty() && own) || !OnPath(kLexer)) return true;
  if (!highlighting.language.empty()) {
    const std::string langs = HighlightList("langs");
    // (the names after the colon: a language's, then its endings)
    if (!langs.empty() && !HasWord(langs, highlighting.language)) {
      (void)std::fprintf(stderr,
                         "velk-print: --highlight %s: highlight knows no such language "
                         "(highlight --list-scripts=langs lists them)\n",
                         highlighting.language.c_str());
      return false;
    }
  }
  if (!own) {
    const std::string themes = HighlightList("themes");
    if (!themes.empty() && !HasWord(themes, highlighting.style)) {
      (void)std::fprintf(stderr,
                         "velk-print: --style %s: highlight has no such theme "
                         "(highlight --list-scripts=themes lists them; paper and mono are "
                         "velk-print's)\n",
                         highlighting.style.c_str());
      return false;
    }
  }
  return true;
}

int StartHighlight(const Highlighting& highlighting, const std::string& name, int fd,
                   const std::string& themes, Child& lexer) {
  if (!highlighting.on) return -1;
  struct stat info = {};
  // A file by its name; standard input and FIFOs only where the user names
  // the language: their text goes to highlight through their descriptor.
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && name != "-";
  if (!regular && highlighting.language.empty()) return -1;
  if (highlighting.language.empty() && IsTextName(name)) return -1;
  char start[512];
  const ssize_t got = regular ? pread(fd, start, sizeof start, 0) : 0;
  std::string_view first(start, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  first = first.substr(0, first.find('\n'));
  std::string language = highlighting.language;
  if (language.empty()) language = ModeLine(first);
  if (language.empty() && regular) language = LanguageByName(name);
  if (!OnPath(kLexer)) {
    static bool told = false;  // the missing lexer, once a run
    if (!told && (!highlighting.language.empty() || LooksLikeSource(name, first))) {
      (void)std::fputs(kMissing, stderr);
      told = true;
    }
    return -1;
  }
  if (regular && HoldsNul(fd)) return -1;

  std::vector<std::string> words = {kLexer, "-O", "truecolor"};
  const bool own = std::any_of(std::begin(kOwnStyles), std::end(kOwnStyles),
                               [&](const char* style) { return highlighting.style == style; });
  const std::string style =
      highlighting.style == "paper" ? PaperTheme(language, name) : highlighting.style;
  if (own) words.push_back("--config-file=" + themes + "/" + style + ".theme");
  words.insert(words.end(), {"-s", style});
  if (!language.empty()) words.insert(words.end(), {"-S", language});
  if (regular) words.insert(words.end(), {"-i", name});
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  lexer.name = kLexer;
  const bool started = nothing >= 0 && Start(lexer, words, regular ? nothing : fd, out[1], nothing);
  close(out[1]);
  if (nothing >= 0) close(nothing);
  if (!started) {
    close(out[0]);
    return -1;
  }
  return out[0];
}
