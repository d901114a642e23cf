// SPDX-License-Identifier: MIT
// The paper: its names and sizes and the system's paper, as libpaper knows
// them (the same as paperconf, and every other program of the system).
#pragma once
#include <string_view>

struct Paper {
  const char* name;
  double width, height;  ///< points
};

/// The paper of that name, case aside; false where libpaper knows none.
bool FindPaper(std::string_view name, Paper& paper);
/// The system's paper (PAPERSIZE, else the file that PAPERCONF names, else
/// /etc/papersize); letter, with a note on stderr, where that names no
/// paper libpaper knows.
Paper SystemPaper();
