// SPDX-License-Identifier: MIT
// The job: velk fed the head and the files, its document to a file, to
// standard output, to Ghostscript for a PDF, or to lp for the printer; and
// before it, where the header tells each file's pages, a first reading that
// counts them (velk's document through Ghostscript, to no device).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "layout.h"
#include "options.h"
#include "text.h"

/// One message on stderr, as printf formats it (stderr has nowhere to
/// report a failure of its own).
template <typename... Values>
void Say(const char* format, Values... values) {
  (void)std::fprintf(stderr, format, values...);
}

/// The whole of a file added to text; false, with the reason on stderr, if
/// it cannot be read.
bool ReadFile(const std::string& path, std::string& text);

/// Whether the name ends so, in any case ("x.PDF" ends in ".pdf").
bool EndsWith(const std::string& name, const char* ending);

/// Whether the document goes to a PDF (-o FILE.pdf, or --format pdf: through
/// Ghostscript).
bool WritesPdf(const Options& options);

/// Whether Ghostscript can be run (gs on PATH).
bool HaveGhostscript();

/// Each input's pages (Input::pages) for the files that can be read twice,
/// where Ghostscript can count them (quiet where there is none).  False
/// where the job is to end (a signal, a child that crashed or stalled:
/// said); complete false where the pages could not be counted and the
/// job goes on without them (said).
bool CountPages(const Options& options, const Layout& layout, const std::string& head,
                std::vector<Input>& inputs, bool& complete);

enum class FontKind { Missing, Monospaced, Proportional, Unknown };
/// Whether Ghostscript has the font (or one of its own for that name), and
/// whether its letters take one width (its FontInfo's isFixedPitch).
FontKind GhostscriptFont(const std::string& font);
/// Whether the font is one of the 35 that every PostScript printer has.
bool IsStandardFont(const std::string& font);

/// The job, to its end: the exit status.  all_read: every file was
/// opened (and counted where the header asked for it).
int RunJob(const Options& options, const Paper& paper, const Layout& layout,
           const std::string& head, const std::vector<Input>& inputs, bool all_read);

/// The run's end: every child ended, what velk-print made for a job that
/// did not succeed removed, and where a signal ended the job, velk-print
/// ended by it too.
int End(int status);
