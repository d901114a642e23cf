// SPDX-License-Identifier: MIT
// The layout: velk's command line for the paper and the options (the type
// size that makes the columns fit, the margins, the leading, the turn for
// landscape, the parts of a sheet), and what velk reads before the files.
#pragma once
#include <string>
#include <vector>

#include "options.h"

struct Layout {
  std::vector<std::string> velk;  ///< velk's settings, as its command line gives them
  std::string head;               ///< the passages that set the sheet's parts and the right margin
  std::string foot;               ///< the footer's passage; empty: none
  double size = 0;                ///< the type's size, points
  long columns = 0;               ///< that fit a line
  long rows = 0;                  ///< lines that fit a page
  double limit = 0;               ///< cells from the left margin to the wrap's right limit
  bool whole_cells = false;       ///< a cell and a tab stop are whole units of velk's
};

/// The layout for the paper; false, with the reason on stderr, where the
/// options cannot be laid out on it (the type too small to print, a line
/// that does not fit, a size that contradicts the columns or lines).
bool MakeLayout(const Options& options, const Paper& paper, Layout& layout);

/// What velk reads before the files: the paper, the sheet's parts, then the
/// prologues, then the pages to print and the language.  False, with the
/// reason on stderr, where a prologue cannot be read.
bool MakeHead(const Options& options, const Paper& paper, const Layout& layout, std::string& head);
