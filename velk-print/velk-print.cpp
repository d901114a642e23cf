// SPDX-License-Identifier: MIT
// velk-print: prints files through velk and its prologues, laid out for
// the system's paper, to a printer (lp), a PostScript file or a PDF.
//   velk-print [OPTION]... [FILE]...
// Its steps, each in a file of its own: the options (and the settings
// files), the paper, the layout (velk's command line and what velk reads
// first), the files opened, their pages counted where the header tells
// them, and the job: the text translated into velk's input (text.cpp),
// velk's document to a file, Ghostscript or lp (run.cpp).
// No shell is run: velk, Ghostscript and lp are started by name, each with
// its own arguments.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "children.h"
#include "encoding.h"
#include "highlight.h"
#include "layout.h"
#include "options.h"
#include "papers.h"
#include "queue.h"
#include "run.h"
#include "text.h"

namespace {

/// /dev/null on each of 0, 1 and 2 that is closed, so that no descriptor of
/// velk-print's takes its number (a child would get it as its standard
/// input, output or error); closed[fd] tells which were.
void OpenStandardDescriptors(bool closed[3]) {
  for (int fd = 0; fd < 3; ++fd) closed[fd] = fcntl(fd, F_GETFD) < 0;
  for (int fd = 0; fd < 3; ++fd) {
    if (closed[fd]) (void)open("/dev/null", O_RDWR);  // the lowest free number: fd
  }
}

/// A font the interpreter lacks prints as Courier, and one whose letters
/// differ in width breaks the columns: said before the job.
void CheckFont(const Options& options, bool through_ghostscript) {
  const bool standard = IsStandardFont(options.font);
  const FontKind kind = standard ? (options.font.rfind("Courier", 0) == 0 ? FontKind::Monospaced
                                                                          : FontKind::Proportional)
                        : through_ghostscript && HaveGhostscript() ? GhostscriptFont(options.font)
                                                                   : FontKind::Unknown;
  if (kind == FontKind::Missing) {
    Say("velk-print: --font %s: Ghostscript has no such font: Courier prints in its place\n",
        options.font.c_str());
  } else if (kind == FontKind::Proportional) {
    Say("velk-print: --font %s is not monospaced: the text's columns will not line up\n",
        options.font.c_str());
  } else if (!standard && !through_ghostscript) {
    Say("velk-print: --font %s is none of the 35 fonts of every PostScript printer: one "
        "without it prints Courier\n",
        options.font.c_str());
  }
}

/// A file whose name says neither PostScript nor PDF: what it holds, said.
void CheckOutputName(const Options& options) {
  const std::string& out = options.output;
  if (out.empty() || out == "-" || options.format != Format::ByName) return;
  struct stat info = {};
  if (stat(out.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return;  // a device, a FIFO
  if (EndsWith(out, ".pdf") || EndsWith(out, ".ps") || EndsWith(out, ".eps")) return;
  Say("velk-print: %s: written as PostScript (a name in .pdf, or --format pdf, makes a PDF)\n",
      out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool closed[3];
  OpenStandardDescriptors(closed);
  Options options;
  switch (ReadOptions(argc, argv, options)) {
    case Parsed::Done: return 0;
    case Parsed::Refused: return 2;
    case Parsed::Failed: return 1;
    case Parsed::Run: break;
  }
  if (options.raw) options.highlighting.on = false;  // the escapes, as they are
  if (options.highlighting.on && !KnownToHighlight(options.highlighting)) return 2;
  if (!KnownEncoding(options.encoding)) {
    Say("velk-print: --encoding %s: iconv knows no such encoding (iconv -l lists them)\n"
        "Try 'velk-print --help'.\n",
        options.encoding.c_str());
    return 2;
  }
  const bool to_printer = options.output.empty();
  // The paper: --paper, else the queue's (sent to a printer), else the system's.
  Paper paper = options.paper;
  if (!options.has_paper && !(to_printer && QueuePaper(options.printer, paper))) {
    paper = SystemPaper();
  }
  Layout layout;
  if (!MakeLayout(options, paper, layout)) return 2;
  if (options.output == "-" && closed[1]) {
    Say("velk-print: standard output: %s\n", std::strerror(EBADF));
    return 1;
  }
  CheckFont(options, WritesPdf(options));
  CheckOutputName(options);

  std::string head;
  std::vector<Input> inputs;
  bool all_read = true;
  CatchSignals();                  // from here on, a signal ends the job where it is
  (void)signal(SIGPIPE, SIG_IGN);  // a write to a reader that went fails (the children's is theirs)
  if (!MakeHead(options, paper, layout, head) ||
      !OpenInputs(options, closed[0], inputs, all_read) || inputs.empty() ||
      !CountPages(options, layout, head, inputs, all_read)) {
    return End(1);
  }
  if (!options.pages.empty() && std::all_of(inputs.begin(), inputs.end(), [&](const Input& input) {
        return input.pages > 0 && PrintedPages(options.pages, input.pages) == 0;
      })) {
    Say("velk-print: --pages selects no page: %s\n",
        inputs.size() == 1 ? ("the file has " + std::to_string(inputs[0].pages) +
                              (inputs[0].pages == 1 ? " page" : " pages"))
                                 .c_str()
                           : "no file has as many pages");
    return End(1);
  }
  return RunJob(options, paper, layout, head, inputs, all_read);
}
