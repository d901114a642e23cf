// SPDX-License-Identifier: MIT
// Where the prologues are, as velk --help names them and velk-print reads
// them.  (Needs VELK_DATADIR, VELK_PROLOGUE_DIR and VELK_SOURCE_PROLOGUES,
// which the build defines.)
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>

inline bool IsFolder(const char* path) {
  struct stat info = {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

/// Where the prologues are: beside the program's own install prefix (a
/// package puts it under /usr, cmake --install under its prefix), else the
/// folder that the build was configured to install them in, where it is
/// there, else (a build that is not installed) the source tree's.
inline void FindPrologueFolder(char (&folder)[4096]) {
  const ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
  if (length > 0) {
    folder[length] = 0;
    char* const slash = std::strrchr(folder, '/');
    const std::string_view data = "/../" VELK_DATADIR "/velk";
    if (slash != nullptr &&
        static_cast<std::size_t>(slash - folder) + data.size() < sizeof folder) {
      std::memcpy(slash, data.data(), data.size());
      slash[data.size()] = 0;
      char resolved[PATH_MAX];
      if (realpath(folder, resolved) != nullptr && IsFolder(resolved) &&
          std::strlen(resolved) < sizeof folder) {
        std::memcpy(folder, resolved, std::strlen(resolved) + 1);
        return;
      }
    }
  }
  const std::string_view found = !IsFolder(VELK_PROLOGUE_DIR) && IsFolder(VELK_SOURCE_PROLOGUES)
                                     ? VELK_SOURCE_PROLOGUES
                                     : VELK_PROLOGUE_DIR;
  std::memcpy(folder, found.data(), found.size());
  folder[found.size()] = 0;
}
