// SPDX-License-Identifier: MIT
// The files velk-print makes: the document at -o, written beside its place
// and renamed into it once the job has succeeded, and a folder of its own
// for Ghostscript's temporary files.  What it did not make, it never removes.
#pragma once

#include <string>

struct OutputFile {
  std::string target;     ///< the file that -o names, its symbolic links followed
  std::string temporary;  ///< the file written, renamed to target at the end; empty: none
  bool made = false;  ///< target did not exist before (written into where no temporary could be)
  int fd = -1;
};

/// Opens the place of the document that -o names: a new file beside a
/// regular file (or where none is yet), else the device, FIFO or terminal
/// itself.  False, with the reason on stderr, where it cannot be written.
bool OpenOutput(const std::string& path, OutputFile& output);

/// The document, whole, in its place; false, with the reason on stderr.
bool CommitOutput(OutputFile& output);

/// Removes what was written of a document that failed: the temporary
/// file, or the file velk-print made; never a file that was there before.
void DiscardOutput(OutputFile& output);

/// A new folder, mode 0700, in TMPDIR (else /tmp); empty, with the reason
/// on stderr, where none can be made.
std::string MakeFolder();

/// Removes the folder and everything in it.
void RemoveFolder(const std::string& folder);
