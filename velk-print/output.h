// SPDX-License-Identifier: MIT
// The files velk-print makes: the document at -o, written beside its place
// and renamed into it once the job has succeeded, and a folder of its own
// for Ghostscript's temporary files.  What it did not make, it never removes.
#pragma once

#include <string>

struct OutputFile {
  std::string target;     ///< the file that -o names, its symbolic links followed
  std::string temporary;  ///< the file written, put in target's place at the end; empty: none
  bool copied = false;    ///< temporary is in velk-print's folder: copied over target at the end
  int fd = -1;
};

/// Opens the place of the document that -o names: a new file beside a
/// regular file (or where none is yet), else the device, FIFO or terminal
/// itself.  Where no file can be made beside it (a folder velk-print may
/// not write, no inode left), a file that is there is written at the end,
/// from a file in velk-print's folder (made there where it is empty).
/// False, with the reason on stderr, where the place cannot be written
/// (as a shell's > would refuse it); nothing there is touched then.
bool OpenOutput(const std::string& path, std::string& folder, OutputFile& output);

/// The document, whole, in its place; false, with the reason on stderr.
bool CommitOutput(OutputFile& output);

/// Removes what was written of a document that failed: the temporary
/// file; never a file that was there before.
void DiscardOutput(OutputFile& output);

/// A new folder, mode 0700, in TMPDIR (else /tmp); empty, with the reason
/// on stderr, where none can be made.
std::string MakeFolder();

/// Removes the folder and everything in it.
void RemoveFolder(const std::string& folder);
