// SPDX-License-Identifier: MIT
// The text's translation into velk's input: each file read (through the
// lexer where it is source code), to UTF-8 (the encoding step), as a
// terminal shows it (the terminal step), with its header, line numbers and
// pages as passages, to velk in large blocks.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "options.h"

struct Input {
  std::string name;  ///< as given; "-" for standard input
  int fd;
  long pages = 0;   ///< the pages it takes, where they were counted first; 0: not known
  time_t when = 0;  ///< its time, for the header
  off_t spool_from = -1, spool_to = 0;  ///< where its text is in the spool; -1: not spooled
};

struct PageCount;
struct PageRules;

/// velk's input, gathered and written in large blocks.
struct Feed {
  int fd;
  std::string buffer;
  PageCount* count = nullptr;  ///< where set, counts what goes through
  bool failed = false;         ///< velk stopped reading (errno kept in error)
  int error = 0;
  bool stopped = false;  ///< the job is to end here (a lexer that stalled; said)
  void Put(std::string_view bytes);
  void Flush();
};

/// The files, opened before anything prints, so that a missing one is told
/// first (and the others print); false where one is the output as well (a
/// file, or standard output onto a file, as cat refuses it): velk-print
/// would print into its own input, or read its own output for ever.
/// stdin_closed: velk-print was started without a standard input.
bool OpenInputs(const Options& options, bool stdin_closed, std::vector<Input>& inputs,
                bool& all_read);

/// Of a file's first pages, those that --pages (pairs of first and last;
/// none: all) prints.
long PrintedPages(const std::vector<long>& pairs, long pages);

/// A file's name as the header and the print queue show it.
std::string ShownName(const Options& options, const std::string& file);

/// Each file's text through the steps, once, into the spool, each counted
/// on the way (Input::pages; 0 where the count cannot tell); false where
/// the job is to end (said).  all_read: false where one could not be read
/// to its end.
bool SpoolFiles(const Options& options, long columns, const PageRules& rules,
                std::vector<Input>& inputs, bool& all_read);

/// Each file from a new page, with its own header and page numbers, its
/// text from the spool or through the steps; false where one could not be
/// read to its end.  counting: the files spooled whose pages are not known
/// yet, with the passages that tell the interpreter's count of each.
/// columns: the cells that a line holds.
bool FeedFiles(const Options& options, long columns, const std::vector<Input>& inputs,
               bool counting, Feed& feed);
