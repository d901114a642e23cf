// SPDX-License-Identifier: MIT
// The document's end, as velk-print and velktopdf append it to what
// Ghostscript reads after velk's document: a line that Ghostscript prints
// only where it ran the whole document, so that one that a passage stopped
// early (quit, stop, its file closed or read to the end) is told from one
// that ended.  The token is new for each job, so that no text can print
// the line before its time.
#pragma once

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

/// "velk: the document's end 0123456789abcdef", new for each call.
inline std::string EndLine() {
  unsigned long long token = 0;
  if (getrandom(&token, sizeof token, 0) != sizeof token) {
    token = static_cast<unsigned long long>(time(nullptr)) * 2654435761ULL ^
            static_cast<unsigned long long>(getpid());
  }
  char line[64];
  (void)std::snprintf(line, sizeof line, "velk: the document's end %016llx", token);
  return line;
}

/// The PostScript that prints the line (systemdict's print, whatever the
/// document defined), and after it the width and height of the last page's
/// paper, in points: "LINE 842 1191".
inline std::string EndMark(const std::string& line) {
  return "\nsystemdict begin (" + line +
         " ) print currentpagedevice /PageSize get aload pop exch round cvi 20 string cvs print"
         " ( ) print round cvi 20 string cvs print (\\n) print flush end\n";
}
