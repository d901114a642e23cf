// SPDX-License-Identifier: MIT
// The paper, through libpaper (papers.h).
#include "papers.h"

#include <paper.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/// libpaper's tables, read once for the run.
void StartLibpaper() {
  // The static's initialiser runs on the first call only, so each lookup can begin with
  // StartLibpaper and paperinit still runs once.
  static const bool started = paperinit() == 0;
  (void)started;
}

Paper FromLibpaper(const struct paper* info) {
  return {papername(info), paperpswidth(info), paperpsheight(info)};
}

}  // namespace

bool FindPaper(std::string_view name, Paper& paper) {
  StartLibpaper();
  // paperinfo needs a terminating null, which a string_view does not promise, hence the copy.
  const std::string wanted(name);
  const struct paper* info = paperinfo(wanted.c_str());  // (case aside, as libpaper compares)
  if (info == nullptr) return false;
  paper = FromLibpaper(info);
  return true;
}

Paper SystemPaper() {
  StartLibpaper();
  // A null name and an unknown one both leave info null, so one branch handles both; name is freed
  // only after the message has used it.
  char* name = systempapername();
  const struct paper* info = name != nullptr ? paperinfo(name) : nullptr;
  if (info == nullptr) {
    (void)std::fprintf(stderr,
                       "velk-print: the system's paper (%s) is none that libpaper knows: letter\n",
                       name != nullptr ? name : "none named");
    info = paperinfo("letter");
  }
  std::free(name);
  return info != nullptr ? FromLibpaper(info) : Paper{"letter", 612, 792};
}
