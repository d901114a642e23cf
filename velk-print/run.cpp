// SPDX-License-Identifier: MIT
// The job (run.h).
#include "run.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "children.h"
#include "end_mark.h"
#include "output.h"
#include "pages.h"
#include "queue.h"

namespace {

// The 35 fonts that every PostScript printer has.
constexpr const char* kStandardFonts[] = {"AvantGarde-Book",
                                          "AvantGarde-BookOblique",
                                          "AvantGarde-Demi",
                                          "AvantGarde-DemiOblique",
                                          "Bookman-Demi",
                                          "Bookman-DemiItalic",
                                          "Bookman-Light",
                                          "Bookman-LightItalic",
                                          "Courier",
                                          "Courier-Bold",
                                          "Courier-BoldOblique",
                                          "Courier-Oblique",
                                          "Helvetica",
                                          "Helvetica-Bold",
                                          "Helvetica-BoldOblique",
                                          "Helvetica-Narrow",
                                          "Helvetica-Narrow-Bold",
                                          "Helvetica-Narrow-BoldOblique",
                                          "Helvetica-Narrow-Oblique",
                                          "Helvetica-Oblique",
                                          "NewCenturySchlbk-Bold",
                                          "NewCenturySchlbk-BoldItalic",
                                          "NewCenturySchlbk-Italic",
                                          "NewCenturySchlbk-Roman",
                                          "Palatino-Bold",
                                          "Palatino-BoldItalic",
                                          "Palatino-Italic",
                                          "Palatino-Roman",
                                          "Symbol",
                                          "Times-Bold",
                                          "Times-BoldItalic",
                                          "Times-Italic",
                                          "Times-Roman",
                                          "ZapfChancery-MediumItalic",
                                          "ZapfDingbats"};

// After velk's document, in the count of pages: the last file's.
constexpr std::string_view kLastCount = "\nglobaldict /VelkHeaderNumber get 1 sub = flush\n";

/// velk beside this program (the build folder, an install's bin), else on PATH.
std::string VelkProgram() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = 0;
    std::string path(self);
    path.erase(path.rfind('/') + 1);
    path += "velk";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "velk";
}

/// A file for Ghostscript's messages in velk-print's folder, which are
/// copied out when it ends (a pipe could fill while velk-print feeds
/// velk); -1, with the reason on stderr, if none.
int MessageFile(const std::string& folder) {
  const std::string path = folder + "/gs.log";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Say("velk-print: %s: %s\n", path.c_str(), std::strerror(errno));
  return fd;
}

/// Ghostscript's messages to stderr, but for the document's end mark, and
/// the message that pdfwrite gives where the pages prologue leaves out the
/// last page (it reserved an object for the page, which is then not
/// written, and no annotation refers to it).  True where the mark is there:
/// the document ran to its end.
bool CopyMessages(int fd, std::string_view mark) {
  constexpr std::string_view kHarmless = "Page object was reserved for an Annotation destination";
  std::string text;
  char block[4096];
  ssize_t got = 0;
  lseek(fd, 0, SEEK_SET);
  while ((got = read(fd, block, sizeof block)) > 0)
    text.append(block, static_cast<std::size_t>(got));
  close(fd);
  bool ended = false;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + from, end - from);
    if (const std::size_t at = line.find(mark); at != std::string_view::npos) {
      ended = true;  // (a passage's own print may stand before it on its line)
      if (at > 0) (void)WriteAll(2, std::string(line.substr(0, at)) + "\n");
    } else if (line.find(kHarmless) == std::string_view::npos) {
      (void)WriteAll(2, line);
    }
    from = end;
  }
  return ended;
}

/// velk, with the layout's settings.
std::vector<std::string> VelkCommand(const Layout& layout) {
  std::vector<std::string> words = {VelkProgram()};
  words.insert(words.end(), layout.velk.begin(), layout.velk.end());
  return words;
}

/// Ghostscript's temporary folder: the one place SAFER lets a passage
/// write, velk-print's own, removed at the end (never the user's /tmp).
std::vector<std::string> Sandbox(const std::string& folder) {
  return {"TMPDIR=" + folder, "TEMP=" + folder, "TMP=" + folder};
}

/// What to do where lp could not queue the job, by lp's own message.
const char* LpHint(const std::string& why) {
  if (why.find("No default destination") != std::string::npos) {
    return "velk-print: no default printer: -d QUEUE names one (lpstat -p lists them, lpoptions "
           "-d QUEUE makes it the default), -o FILE.pdf prints to a file\n";
  }
  if (why.find("does not exist") != std::string::npos) {
    return "velk-print: lpstat -p lists the queues there are; -o FILE.pdf prints to a file\n";
  }
  return "";
}

void Stalled(const Child& child) {
  Say("velk-print: %s took nothing for %u seconds (VELK_PRINT_TIMEOUT): the job is stopped\n",
      child.name.c_str(), TimeLimit());
}

void Late(const Child& child) {
  Say("velk-print: %s did not end within %u seconds of the document's end "
      "(VELK_PRINT_TIMEOUT): the job is stopped\n",
      child.name.c_str(), TimeLimit());
}

/// The document (spool, whole) to lp, which says on stdout the job's
/// request id: true where the queue took it.  lp runs in a process group
/// of its own, so that the terminal's Ctrl-C reaches velk-print alone,
/// which then takes back what lp handed over: a stopped job leaves none in
/// the queue, and a job that stays there is one that velk-print reports
/// as printed.
bool HandToQueue(const Options& options, const Paper& paper, const std::string& title,
                 const std::string& spool, Child& lp) {
  std::vector<std::string> words = {"lp"};
  if (!options.printer.empty()) words.insert(words.end(), {"-d", options.printer});
  // --paper: the printer's tray of it, where it has one (else CUPS fits
  // the pages to the paper it has)
  if (options.has_paper) words.insert(words.end(), {"-o", "media=" + MediaName(paper)});
  if (options.copies > 1) words.insert(words.end(), {"-n", std::to_string(options.copies)});
  if (options.sides != Sides::Printer) {
    words.insert(words.end(),
                 {"-o", options.sides == Sides::One    ? "sides=one-sided"
                        : options.sides == Sides::Long ? "sides=two-sided-long-edge"
                                                       : "sides=two-sided-short-edge"});
  }
  for (const std::string& option : options.lp_options) words.insert(words.end(), {"-o", option});
  words.insert(words.end(), {"-t", title, "--", spool});
  // lp's output and its messages, each in a file of the job's folder
  const std::string folder = spool.substr(0, spool.rfind('/'));
  const std::string said_path = folder + "/lp.out";
  const std::string error_path = folder + "/lp.err";
  const int said_fd = open(said_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int error_fd = open(error_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const time_t since = time(nullptr);
  const bool started =
      said_fd >= 0 && error_fd >= 0 && Start(lp, words, 0, said_fd, error_fd, {}, true);
  if (said_fd >= 0) close(said_fd);
  if (error_fd >= 0) close(error_fd);
  if (!started) return false;
  bool queued = Finish(lp, true);
  const bool timed_out = !queued && errno == ETIME;
  // From here a signal cannot make the job untrue: one that came while lp
  // ran, or just after, takes back the job it queued.
  BlockStopSignals();
  if (lp.pid > 0) EndChildren();  // (SIGTERM: lp takes back what it was handing over)
  if (timed_out) Late(lp);
  if (!queued && lp.pid < 0 && lp.signal != 0 && StopSignal() == 0) {
    Say("velk-print: lp %s\n", HowEnded(lp).c_str());
  }
  std::string said;  // lp's "request id is q-83 (1 file(s))": the user's handle on the job
  std::string why;   // lp's own line of why it failed, then a hint of ours
  (void)ReadFile(said_path, said);
  (void)ReadFile(error_path, why);
  (void)WriteAll(2, why);
  const bool stopped = StopSignal() != 0 || timed_out || lp.signal != 0;
  if (!stopped) {
    if (!queued) Say("%s", LpHint(why));
    (void)WriteAll(1, said);
    return queued;
  }
  if (said.empty()) {
    TakeBackJobs(options.printer, title, since);
    return false;
  }
  said.erase(said.find_last_not_of('\n') + 1);
  if (CancelRequest(said)) {
    Say("velk-print: %s: cancelled, as the job was stopped\n", said.c_str());
    return false;
  }
  // not taken back: the queue has the job, as lp says
  ForgetStopSignal();
  (void)WriteAll(1, said + "\n");
  return true;
}

/// Where a stopped job leaves nothing: velk-print's own files.
OutputFile output;
std::string job_folder;

}  // namespace

/// The whole of a file added to text; false, with the reason on stderr, if it cannot be read.
bool ReadFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Say("velk-print: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char block[65536];
  ssize_t got = 0;
  while ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(block, static_cast<std::size_t>(got));
  }
  const int error = errno;
  close(fd);
  if (got < 0) Say("velk-print: %s: %s\n", path.c_str(), std::strerror(error));
  return got == 0;
}

bool EndsWith(const std::string& name, const char* ending) {
  const std::size_t length = std::strlen(ending);
  return name.size() > length && strcasecmp(name.c_str() + name.size() - length, ending) == 0;
}

bool WritesPdf(const Options& options) {
  if (options.output.empty()) return false;  // (the printer takes PostScript)
  if (options.format != Format::ByName) return options.format == Format::Pdf;
  return options.output != "-" && EndsWith(options.output, ".pdf");
}

bool HaveGhostscript() {
  return OnPath("gs");
}

int End(int status) {
  EndChildren();
  DiscardOutput(output);
  RemoveFolder(job_folder);
  EndByStopSignal();
  return status;
}

int RunJob(const Options& options, const Paper& paper, const Layout& layout,
           const std::string& head, const std::vector<Input>& inputs, bool all_read) {
  const bool to_printer = options.output.empty();
  const bool to_stdout = options.output == "-";
  const bool pdf = WritesPdf(options);
  // Where the document goes: a file, standard output, Ghostscript, or a
  // file of velk-print's own that lp then hands to the queue whole, so that
  // a job stopped on the way leaves no job, nor part of one, in the queue.
  int document = 1;
  if (to_printer || pdf) {
    job_folder = MakeFolder();
    if (job_folder.empty()) return End(1);
  }
  const std::string spool = job_folder + "/document.ps";
  if (to_printer) {
    document = open(spool.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (document < 0) {
      Say("velk-print: %s: %s\n", spool.c_str(), std::strerror(errno));
      return End(1);
    }
  } else if (!to_stdout) {
    if (!OpenOutput(options.output, job_folder, output)) return End(1);
    document = output.fd;
  }
  int pipe_in[2];
  int pipe_out[2] = {-1, -1};
  if (pipe2(pipe_in, O_CLOEXEC) != 0 || (pdf && pipe2(pipe_out, O_CLOEXEC) != 0)) {
    Say("velk-print: pipe: %s\n", std::strerror(errno));
    return End(1);
  }
  Child velk;
  velk.name = "velk";
  // The last of the job: what takes velk's document, as the messages name it.
  Child last;
  last.name = to_printer ? "lp" : pdf ? "gs" : to_stdout ? "standard output" : options.output;
  int gs_messages = -1;
  const std::string end_line = EndLine();
  // a reader that stops, as head does: quiet, as a filter is
  velk.quiet_pipe = to_stdout;
  last.quiet_pipe = to_stdout;
  bool started = Start(velk, VelkCommand(layout), pipe_in[0], pdf ? pipe_out[1] : document, 2);
  if (to_printer) close(document);
  if (started && pdf) {
    gs_messages = MessageFile(job_folder);
    started =
        gs_messages >= 0 && Start(last,
                                  {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sstdout=%stderr", "-sDEVICE=pdfwrite", "-sOutputFile=-", "-_"},
                                  pipe_out[0], document, gs_messages, Sandbox(job_folder));
  }
  close(pipe_in[0]);
  if (pipe_out[0] >= 0) close(pipe_out[0]);
  // Ghostscript's input stays open here too, for the end mark after velk's document.
  const int gs_input = pipe_out[1];
  if (!started) return End(1);

  Feed feed{pipe_in[1], {}};
  feed.Put(head);
  all_read = FeedFiles(options, layout.columns, inputs, false, feed) && all_read;
  feed.Flush();
  close(pipe_in[1]);
  const auto stalled = [&]() {
    Stalled(last);
    return End(1);
  };
  if (StopSignal() != 0 || feed.stopped) return End(1);
  if (feed.failed && feed.error == ETIME) return stalled();

  bool ok = Finish(velk);
  if (!ok && errno == ETIME) return stalled();
  if (gs_input >= 0) {
    if (ok && !WriteAll(gs_input, EndMark(end_line)) && errno == ETIME) return stalled();
    close(gs_input);
  }
  if (to_printer && ok && !feed.failed && StopSignal() == 0) {
    ok = HandToQueue(options, paper, ShownName(options, inputs.front().name), spool, last);
  } else if (last.pid > 0) {
    const bool last_ok = Finish(last);
    if (!last_ok && errno == ETIME) {
      Late(last);
      return End(1);
    }
    ok = last_ok && ok;
  }
  if (StopSignal() != 0) return End(1);
  if (gs_messages >= 0 && !CopyMessages(gs_messages, end_line) && ok) {
    Say("velk-print: %s\n", "the document stopped before its end (a passage ended it): no PDF");
    ok = false;
  }
  if (feed.failed && ok) {
    Say("velk-print: velk: %s\n", std::strerror(feed.error));
    ok = false;
  }
  if (ok && output.fd >= 0) ok = CommitOutput(output);
  return End(ok && all_read ? 0 : 1);
}

FontKind GhostscriptFont(const std::string& font) {
  // (the name is a font name already: no delimiter can end it)
  const std::string question =
      "/" + font + " /Font resourcestatus { pop pop /" + font +
      " findfont /FontInfo 2 copy known { get /isFixedPitch 2 copy known { get { (fixed) } "
      "{ (proportional) } ifelse } { pop pop (yes) } ifelse } { pop pop (yes) } ifelse } "
      "{ (no) } ifelse print";
  FILE* answer = std::tmpfile();
  if (answer == nullptr) return FontKind::Unknown;
  Child gs;
  gs.name = "gs";
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  FontKind kind = FontKind::Unknown;
  if (Start(gs, {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNODISPLAY", "-c", question},
            null, fileno(answer), null) &&
      Finish(gs, true)) {
    char text[16] = "";
    std::rewind(answer);
    if (std::fgets(text, sizeof text, answer) != nullptr) {
      kind = std::strcmp(text, "no") == 0             ? FontKind::Missing
             : std::strcmp(text, "fixed") == 0        ? FontKind::Monospaced
             : std::strcmp(text, "proportional") == 0 ? FontKind::Proportional
                                                      : FontKind::Unknown;
    }
  }
  if (null >= 0) close(null);
  (void)std::fclose(answer);
  return kind;
}

bool IsStandardFont(const std::string& font) {
  return std::any_of(std::begin(kStandardFonts), std::end(kStandardFonts),
                     [&](const char* name) { return font == name; });
}

bool CountPages(const Options& options, const Layout& layout, const std::string& head,
                std::vector<Input>& inputs, bool& complete) {
  if (!options.header) return true;
  // velk-print's own count, where it can follow the layout: a Courier (a
  // cell of 0.6 em), whole units a cell, a right limit clear of a cell's
  // edge and wider than a few characters (a shaped cluster may be wider
  // than the line), and no passage of the file's own
  PageRules rules;
  rules.rows = layout.rows;
  rules.limit = layout.limit;
  rules.tab = options.tab;
  rules.wrap = options.wrap != Wrap::Off;
  rules.words = options.wrap == Wrap::Word;
  rules.utf8 = !IsLatin1(options.encoding);
  const double edge = layout.limit - std::floor(layout.limit);
  const char* asked = std::getenv("VELK_PRINT_COUNT");
  rules.sure = options.font.rfind("Courier", 0) == 0 && layout.whole_cells && !options.passages &&
               (!rules.wrap || (edge > 0.005 && edge < 0.995 && layout.limit >= 10)) &&
               (asked == nullptr || std::strcmp(asked, "interpreter") != 0) &&
               (!rules.utf8 || ReadCellTable(head, rules.cells));
  if (!SpoolFiles(options, layout.columns, rules, inputs, complete)) return false;
  const auto uncounted = [](const Input& input) { return input.pages == 0; };
  // (VELK_PRINT_COUNT=own: velk-print's count alone, a check of it)
  const bool own = asked != nullptr && std::strcmp(asked, "own") == 0;
  if (own || std::none_of(inputs.begin(), inputs.end(), uncounted) || !HaveGhostscript()) {
    return true;
  }
  // velk's document through Ghostscript, on a device that draws nothing
  // but keeps the paper's size (on no device, the wrap and the parts of a
  // sheet measured another paper, and the count missed); what it prints, in
  // a file (a pipe could fill while velk-print feeds velk)
  FILE* counts = std::tmpfile();
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  int pipe_in[2] = {-1, -1};
  int pipe_out[2] = {-1, -1};
  if (counts == nullptr || null < 0 || pipe2(pipe_in, O_CLOEXEC) != 0 ||
      pipe2(pipe_out, O_CLOEXEC) != 0) {
    if (counts != nullptr) (void)std::fclose(counts);
    if (null >= 0) close(null);
    return true;
  }
  Child velk;
  velk.name = "velk";
  Child gs;
  gs.name = "gs";
  const std::string folder = MakeFolder();
  bool started = !folder.empty() &&
                 Start(velk, VelkCommand(layout), pipe_in[0], pipe_out[1], null) &&
                 // (on the device that makes the PDF, whose lines and pages the
                 // count is: the bbox device, at its own 4,000 dpi, took 14 s for
                 // 1 MB of C, not 0.5, and failed on a mark; at 720 or 2,000 dpi
                 // its rounding cut lines that the PDF does not)
                 Start(gs,
                       {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                        "-sOutputFile=/dev/null", "-_"},
                       pipe_out[0], fileno(counts), null, Sandbox(folder));
  close(pipe_in[0]);
  close(pipe_out[0]);
  close(null);
  bool stalled = false;  // (a lexer that stalled: said, the job ends)
  bool fed = true;       // (velk took the whole of its input in time)
  if (started) {
    Feed feed{pipe_in[1], {}};
    feed.Put(head);
    (void)FeedFiles(options, layout.columns, inputs, true, feed);
    feed.Flush();
    stalled = feed.stopped;
    fed = !(feed.failed && feed.error == ETIME);
  }
  close(pipe_in[1]);
  // the last file's pages, once velk's document has ended
  bool velk_ok = false;
  if (!stalled && fed && velk.pid > 0) {
    velk_ok = Finish(velk, true);
    fed = velk_ok || errno != ETIME;  // (velk waited for gs)
  }
  bool counted = velk_ok && started && WriteAll(pipe_out[1], kLastCount);
  close(pipe_out[1]);
  bool gs_ok = false;
  bool gs_late = false;
  if (!stalled && fed) {
    gs_ok = Finish(gs, true);
    gs_late = !gs_ok && errno == ETIME;
  }
  counted = gs_ok && counted;
  RemoveFolder(folder);
  // A child that crashed or stalled leaves the job short of the header it
  // asked for: it ends here, before anything is printed.
  const Child* died = gs.signal != 0 && gs.signal != SIGPIPE ? &gs
                      : velk.signal != 0                     ? &velk
                                                             : nullptr;
  const bool ends = StopSignal() != 0 || stalled || !fed || gs_late || died != nullptr;
  if (StopSignal() == 0 && !stalled) {
    if (!fed) {
      Stalled(gs);
    } else if (gs_late) {
      Late(gs);
    } else if (died != nullptr) {
      Say("velk-print: %s %s as it counted the pages: the job is stopped\n", died->name.c_str(),
          HowEnded(*died).c_str());
    }
  }
  if (ends) {
    (void)std::fclose(counts);
    return false;
  }
  // one number a file, in their order
  std::vector<long> pages;
  std::rewind(counts);
  char line[64];
  while (std::fgets(line, sizeof line, counts) != nullptr) {
    char* end = nullptr;
    const long number = std::strtol(line, &end, 10);
    if (end == line || number < 1) break;
    pages.push_back(number);
  }
  (void)std::fclose(counts);
  const auto files =
      static_cast<std::size_t>(std::count_if(inputs.begin(), inputs.end(), uncounted));
  if (!counted || pages.size() != files) {
    // (a passage of the file's own failed, or printed): the job, told so
    Say("velk-print: the pages were not counted (%s): the header says Page N without its count\n",
        !velk_ok ? ("velk " + HowEnded(velk)).c_str()
        : !gs_ok ? ("gs " + HowEnded(gs)).c_str()
                 : "a passage printed as they were counted");
    complete = false;
    return true;
  }
  std::size_t next = 0;
  for (Input& input : inputs) {
    if (uncounted(input)) input.pages = pages[next++];
  }
  return true;
}
