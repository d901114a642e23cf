// SPDX-License-Identifier: MIT
// The lexer step: source code marked with a terminal's styles by
// highlight(1) (André Simon's, a program of its own: velk-print runs it as
// a child and links none of it), whose output the terminal step then
// prints: keywords bold, comments italic and gray, strings and numbers in
// colours, in the themes beside the prologues (paper, mono) or highlight's
// own.  A file prints plain where highlight does not know its language,
// is not installed, or would lose a part of it (a NUL byte ends its
// reading).
#pragma once

#include <string>

#include "children.h"
#include "source_names.h"

struct Highlighting {
  bool on = true;               ///< not --no-highlight
  std::string language;         ///< --highlight=LANG; empty: by the file's name or first line
  std::string style = "paper";  ///< --style: paper, mono, or a theme of highlight's
};

/// Whether a style's name can go to highlight as it is: letters, digits,
/// '-' and '_' (never a path).
bool IsStyleName(const std::string& name);

/// Whether highlight knows the language and the style that the options
/// name (by its lists of them); false, with the reason on stderr, where it
/// does not.  True where nothing is named, or highlight is missing (which
/// the first file that needs it tells).
bool KnownToHighlight(const Highlighting& highlighting);

/// Starts highlight on one input (fd, read from its start; name as given,
/// "-" for standard input) and gives the descriptor of its output; -1
/// where the input prints plain.  Says once on stderr where highlight is
/// missing for a file that looks like source.
int StartHighlight(const Highlighting& highlighting, const std::string& name, int fd,
                   const std::string& themes, Child& lexer);
