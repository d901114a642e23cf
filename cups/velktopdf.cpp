// SPDX-License-Identifier: MIT
// velktopdf: a CUPS filter from text/plain to application/pdf through velk,
// and from velk's own PostScript (application/vnd.velk-postscript) to PDF.
//   velktopdf JOB USER TITLE COPIES OPTIONS [FILE]
// Reads FILE or standard input, maps the job's text options to velk's
// settings, puts the utf8 (or latin1) prologue before the text as the job's
// charset asks, and has Ghostscript, in SAFER mode, write the PDF, which it
// then copies to standard output, so that CUPS applies every page option
// after it.  velk's PostScript goes to Ghostscript as it is.  The options
// and the text come from whoever may print: velk and Ghostscript run in a
// process group of their own under limits of time, memory and file size,
// and the group is ended on every way out.
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "end_mark.h"
#include "find_bytes.h"
#include "header_passage.h"
#include "job.h"
#include "shape.h"
#include "source_names.h"
#include "terminal.h"

namespace {

// What an administrator can change, in the environment of CUPS's filters
// (SetEnv in cups-files.conf): a job's own options cannot.
struct Limits {
  long seconds;    ///< VELK_TIME_LIMIT: the whole job, wall clock
  long memory_mb;  ///< VELK_MEMORY_LIMIT: Ghostscript's address space
  long file_mb;    ///< VELK_FILE_LIMIT: the PDF and every file Ghostscript writes
};

/// What the filter copies of Ghostscript's output into the job log.
constexpr std::size_t kLogBytes = 16 * 1024;
constexpr int kLogLines = 100;

/// The smallest memory limit Ghostscript starts under with the prologues (it
/// needs some 70 MB here), with room for a page or two.
constexpr long kSmallestMemoryMb = 100;

/// The largest PPD that is read: a real one is some hundred KB.
constexpr off_t kLargestPpd = 16 * 1024 * 1024;

pid_t group = 0;  // velk's and Ghostscript's process group, once started
volatile sig_atomic_t stopped_by = 0;
long time_limit = 0;
std::string work;  // the job's temporary folder, once made

// A limit from the environment: digits alone (strtol would skip a space or
// take a sign), from least to 1000000; else the fallback, with a warning.
long LimitFromEnvironment(const char* name, long fallback, long least = 1) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) {
    return fallback;
  }
  char* end = nullptr;
  const long number = *value >= '0' && *value <= '9' ? std::strtol(value, &end, 10) : -1;
  if (number < 0 || *end != 0 || number < least || number > 1000000) {
    std::fprintf(stderr,
                 "WARNING: velktopdf: ignored %s=%s: not a whole number from %ld to 1000000\n",
                 name, Printable(value).c_str(), least);
    return fallback;
  }
  return number;
}

void EndGroup() {
  if (group > 0) {
    kill(-group, SIGKILL);
    while (waitpid(-group, nullptr, 0) > 0) {
    }
    group = 0;
  }
}

int RemoveEntry(const char* path, const struct stat* /*info*/, int /*flag*/, FTW* /*at*/) {
  remove(path);
  return 0;
}

// On every way out: velk and Ghostscript end, and the job's folder goes,
// with whatever PostScript wrote into it.
void CleanUp() {
  EndGroup();
  if (!work.empty()) {
    nftw(work.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
}

// Ends the job: the group first, then one ERROR: line.
[[noreturn]] void Fail(const std::string& why) {
  EndGroup();
  std::fprintf(stderr, "ERROR: velktopdf: %s\n", Printable(why).c_str());
  std::exit(1);
}

// A cancel (SIGTERM from CUPS) or the time limit (SIGALRM): the group ends at
// once; the filter says why where it notices, in the loop it is in.
void OnStop(int signal_number) {
  stopped_by = signal_number;
  if (group > 0) {
    kill(-group, SIGKILL);
  }
}

void FailIfStopped() {
  if (stopped_by == SIGALRM) {
    Fail("the job ran past its time limit of " + std::to_string(time_limit) +
         " seconds (VELK_TIME_LIMIT)");
  }
  if (stopped_by != 0) {
    Fail(std::string("stopped by ") + strsignal(stopped_by));
  }
}

// The prefix this program was installed under, as PREFIX/lib/cups/filter.
std::string Prefix() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return "/usr";
  }
  std::string exe(path, static_cast<std::size_t>(length));
  for (int i = 0; i < 4 && exe.find('/') != std::string::npos; ++i) {
    exe.erase(exe.rfind('/'));
  }
  return exe.empty() ? "/" : exe;
}

std::string Environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : fallback;
}

// The program's path, looked up in PATH where it has no slash; empty if none.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return access(name.c_str(), X_OK) == 0 ? name : "";
  }
  std::string path = Environment("PATH", "/usr/bin:/bin");
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t colon = std::min(path.find(':', from), path.size());
    const std::string candidate = path.substr(from, colon - from) + "/" + name;
    if (colon > from && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    from = colon + 1;
  }
  return "";
}

// The first word of /etc/papersize, as libpaper reads it.
std::string SystemPaper() {
  const std::string file = Environment("PAPERCONF", "/etc/papersize");
  FILE* papersize = std::fopen(file.c_str(), "r");
  if (papersize == nullptr) {
    return "";
  }
  char line[256];
  std::string name;
  while (name.empty() && std::fgets(line, sizeof line, papersize) != nullptr) {
    const char* word = line + std::strspn(line, " \t");
    if (*word != '#') {
      name.assign(word, std::strcspn(word, " \t\r\n"));
    }
  }
  std::fclose(papersize);
  return name;
}

// The queue's PPD, where it is a regular file of a sane size.
ppd_file_t* OpenPpd() {
  const char* file = std::getenv("PPD");
  if (file == nullptr || *file == 0) {
    return nullptr;
  }
  struct stat info = {};
  if (stat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestPpd) {
    std::fprintf(stderr, "WARNING: velktopdf: ignored PPD=%s: no regular file of at most 16 MB\n",
                 Printable(file).c_str());
    return nullptr;
  }
  return ppdOpenFile(file);
}

struct Child {
  pid_t pid = 0;
  int status = 0;
  bool done = false;
};

// Starts a program in the job's process group, its standard input, output
// and error on the given descriptors, under the limits; returns its pid.
// Fails the job where it cannot be run.
pid_t Start(const std::vector<std::string>& command, int in, int out, int err, rlim_t memory,
            rlim_t file_size, const std::vector<std::string>& environment) {
  // Everything the child needs is made here: after fork it only calls what
  // is safe there (and a sanitizer's allocator could not grow under the
  // memory limit).
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  // The given variables, then the filter's own but those they replace.
  std::vector<char*> envp;
  for (const std::string& variable : environment) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    bool replaced = false;
    for (const std::string& given : environment) {
      replaced =
          replaced || entry.substr(0, given.find('=') + 1) == given.substr(0, given.find('=') + 1);
    }
    if (!replaced) {
      envp.push_back(*variable);
    }
  }
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    Fail(std::string("cannot start ") + command[0] + ": " + std::strerror(errno));
  }
  const pid_t pid = fork();
  if (pid < 0) {
    Fail(std::string("cannot start ") + command[0] + ": " + std::strerror(errno));
  }
  if (pid == 0) {
    setpgid(0, group);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const rlimit as = {memory, memory};
    const rlimit fsize = {file_size, file_size};
    setrlimit(RLIMIT_AS, &as);
    setrlimit(RLIMIT_FSIZE, &fsize);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // No other descriptor goes on (under CUPS, 3 and 4 are the back and
    // side channels); the report pipe too closes at exec, as it must.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 65536; ++fd) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
    execve(argv[0], argv.data(), envp.data());
    const int why = errno;
    (void)!write(report[1], &why, sizeof why);
    _exit(127);
  }
  if (group == 0) {
    group = pid;
  }
  setpgid(pid, group);  // also here, so that the group stands before either goes on
  close(report[1]);
  int why = 0;
  const ssize_t got = read(report[0], &why, sizeof why);
  close(report[0]);
  if (got == sizeof why) {
    waitpid(pid, nullptr, 0);
    Fail(std::string("cannot run ") + command[0] + ": " + std::strerror(why));
  }
  return pid;
}

// Writes all of data to fd (non-blocking).  False where the reader has gone
// (velk, or Ghostscript for velk's PostScript, ended).
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EPIPE) {
      return false;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
      Fail(std::string("cannot pass the job on: ") + std::strerror(errno));
    }
    FailIfStopped();
    pollfd ready = {fd, POLLOUT, 0};
    poll(&ready, 1, -1);
  }
  return true;
}

// Copies a file into velk's input, a text through the terminal step and
// the shaping step (terminal: null for a prologue); false where velk
// stopped reading.
bool Feed(int from, const std::string& name, int to, TerminalText* terminal = nullptr,
          Shaping* shaping = nullptr) {
  static char buffer[64 * 1024];
  std::string translated;
  std::string shaped;
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    FailIfStopped();
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      Fail("cannot read " + name + ": " + std::strerror(errno));
    }
    translated.clear();
    if (terminal != nullptr && got == 0) {
      EndTerminal(*terminal, translated);
    } else if (terminal != nullptr) {
      TranslateTerminal(*terminal, std::string_view(buffer, static_cast<std::size_t>(got)),
                        translated);
    } else {
      translated.assign(buffer, static_cast<std::size_t>(got));
    }
    if (shaping != nullptr) {
      shaped.clear();
      ShapeText(*shaping, translated, shaped);
      if (got == 0) EndShaping(*shaping, shaped);
      translated.swap(shaped);
    }
    if (!WriteAll(to, translated.data(), translated.size())) {
      return false;
    }
    if (got == 0) {
      return true;
    }
  }
}

// The first line of a file that holds the text, else its first line.
std::string FirstLine(const std::string& file, const char* holding) {
  FILE* log = std::fopen(file.c_str(), "r");
  if (log == nullptr) {
    return "";
  }
  char line[1024];
  std::string first;
  std::string found;
  std::size_t read_bytes = 0;
  while (found.empty() && read_bytes < kLogBytes * 64 && std::fgets(line, sizeof line, log)) {
    read_bytes += std::strlen(line);
    line[std::strcspn(line, "\n")] = 0;
    if (first.empty() && *line != 0) {
      first = line;
    }
    if (holding != nullptr && std::strstr(line, holding) != nullptr) {
      found = line;
    }
  }
  std::fclose(log);
  return found.empty() ? first : found;
}

// Ghostscript's output into the job log as DEBUG: lines, up to the cap.
void CopyLog(const std::string& file) {
  FILE* log = std::fopen(file.c_str(), "r");
  if (log == nullptr) {
    return;
  }
  char line[1024];
  std::size_t copied = 0;
  int lines = 0;
  while (std::fgets(line, sizeof line, log) != nullptr) {
    if (copied >= kLogBytes || lines >= kLogLines) {
      std::fprintf(stderr, "DEBUG: velktopdf: the rest of Ghostscript's output is not shown\n");
      break;
    }
    line[std::strcspn(line, "\n")] = 0;
    copied += std::strlen(line);
    ++lines;
    std::fprintf(stderr, "DEBUG: %s\n", Printable(line).c_str());
  }
  std::fclose(log);
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("ended by ") + strsignal(WTERMSIG(status));
  }
  return "status " + std::to_string(WEXITSTATUS(status));
}

// Waits for a child of the job's group, the filter's limits holding; its status.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    FailIfStopped();
    const timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return status;
}

// Ghostscript's second pass over its own PDF: every page scaled to fit the
// paper and centred on it, under the same limits; the PDF replaced.
void FitPages(const std::string& gs, const std::string& pdf, Paper paper, rlim_t memory,
              rlim_t file_size, const std::string& gs_log, const std::string& gs_tmp) {
  const std::string fitted = pdf + ".fitted.pdf";
  const int log = open(gs_log.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || nothing < 0) {
    Fail(std::string("cannot write the log: ") + std::strerror(errno));
  }
  const pid_t pid = Start({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                           "-dDEVICEWIDTHPOINTS=" + std::to_string(paper.width),
                           "-dDEVICEHEIGHTPOINTS=" + std::to_string(paper.height), "-dFIXEDMEDIA",
                           "-dPDFFitPage", "-sOutputFile=" + fitted, pdf},
                          nothing, log, log, memory, file_size,
                          {"TMPDIR=" + gs_tmp, "TEMP=" + gs_tmp, "TMP=" + gs_tmp});
  close(log);
  close(nothing);
  const int status = Reap(pid);
  group = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || rename(fitted.c_str(), pdf.c_str()) != 0) {
    Fail("Ghostscript could not fit the pages to the paper (" + Describe(status) +
         "): " + FirstLine(gs_log, "Error"));
  }
}

// The job's source code, where it asks (velk-highlight=LANG, or prettyprint
// with a type of source code or a title whose ending names a language), as highlight marks it with
// a terminal's styles: made whole into the job's folder first, under the
// filter's limits, so that where highlight fails the job prints the text
// plain, with a warning.  The descriptor to print from.
int Highlighted(const JobSettings& job, const std::string& title, std::string_view type, int input,
                const std::string& input_name, const std::string& prologues,
                const std::string& work, rlim_t memory, rlim_t file_size) {
  std::string language = job.highlight;
  if (language.empty() && job.header) language = LanguageByType(type);  // (as CUPS typed it)
  if (language.empty() && job.header && !IsTextName(title)) {
    const std::string ending = Ending(title);
    language = ending.empty() ? ending : ending.substr(1);
    const bool named =
        language.size() <= 8 && std::all_of(language.begin(), language.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) != 0;
        });
    if (!named) return input;
  }
  struct stat info = {};
  if (language.empty() || fstat(input, &info) != 0 || !S_ISREG(info.st_mode)) {
    return input;
  }
  if (HoldsNul(input)) return input;  // (it prints plain, whole)
  const std::string highlight = FindProgram("highlight");
  if (highlight.empty()) {
    std::fprintf(stderr,
                 "WARNING: velktopdf: highlight not found (Debian package highlight): "
                 "printed plain\n");
    return input;
  }
  const std::string lexed = work + "/lexed.txt";
  const int out = open(lexed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (out < 0 || nothing < 0) {
    Fail("cannot write in " + work + ": " + std::strerror(errno));
  }
  const pid_t pid =
      Start({highlight, "-O", "truecolor",
             "--config-file=" + prologues + "/" + PaperTheme(language, title) + ".theme", "-s",
             PaperTheme(language, title), "-S", language},
            input, out, nothing, memory, file_size, {});
  close(nothing);
  const int status = Reap(pid);
  group = 0;  // (velk and Ghostscript make the next group)
  struct stat made = {};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fstat(out, &made) != 0 ||
      (made.st_size == 0 && info.st_size > 0)) {
    std::fprintf(
        stderr, "WARNING: velktopdf: highlight could not read %s as %s (%s): printed plain\n",
        Printable(input_name).c_str(), Printable(language).c_str(), Describe(status).c_str());
    close(out);
    lseek(input, 0, SEEK_SET);
    return input;
  }
  // highlight ends the last line where the file did not
  char last = '\n';
  char lexed_last = 0;
  if (pread(input, &last, 1, info.st_size - 1) == 1 && last != '\n' &&
      pread(out, &lexed_last, 1, made.st_size - 1) == 1 && lexed_last == '\n') {
    (void)!ftruncate(out, made.st_size - 1);
  }
  lseek(out, 0, SEEK_SET);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: velktopdf job user title copies options [file]\n");
    return 1;
  }
  const Limits limits = {LimitFromEnvironment("VELK_TIME_LIMIT", 300),
                         LimitFromEnvironment("VELK_MEMORY_LIMIT", 2048, kSmallestMemoryMb),
                         LimitFromEnvironment("VELK_FILE_LIMIT", 1024)};
  time_limit = limits.seconds;

  // CUPS cancels a job with SIGTERM: the group goes with the filter.  No
  // SA_RESTART, so that a wait in read, write or poll ends at the signal.
  struct sigaction stop = {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) {
    sigaction(signal_number, &stop, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  std::atexit(CleanUp);
  alarm(static_cast<unsigned>(limits.seconds));

  const std::string prefix = Prefix();
  const std::string velk = Environment("VELK", prefix + "/bin/velk");
  const std::string prologues = Environment("VELK_PROLOGUES", prefix + "/share/velk");
  const std::string gs_name = Environment("VELK_GS", "gs");
  const std::string gs = FindProgram(gs_name);
  if (gs.empty()) {
    Fail("Ghostscript (" + gs_name + ") not found");
  }

  // The job's file, before anything starts: a file that cannot be read
  // fails the job with the reason.
  const std::string input_name = argc == 7 ? argv[6] : "standard input";
  const int input = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : 0;
  if (input < 0) {
    const int why = errno;
    FailIfStopped();  // a FIFO with no writer waits until the time limit
    Fail("cannot read " + input_name + ": " + std::strerror(why));
  }
  struct stat input_info = {};
  if (fstat(input, &input_info) == 0 && S_ISDIR(input_info.st_mode)) {
    Fail("cannot read " + input_name + ": " + std::strerror(EISDIR));
  }

  cups_option_t* options = nullptr;
  const int num_options = cupsParseOptions(argv[5], 0, &options);
  ppd_file_t* ppd = OpenPpd();
  const Paper paper = ChoosePaper(num_options, options, ppd, SystemPaper());
  // The paper that CUPS's filters after this one print on: the job's
  // where the printer has it, else the queue's default.
  const auto same_size = [](Paper a, Paper b) {
    return (std::abs(a.width - b.width) <= 2 && std::abs(a.height - b.height) <= 2) ||
           (std::abs(a.width - b.height) <= 2 && std::abs(a.height - b.width) <= 2);
  };
  bool printer_has_it =
      ppd == nullptr || (ppd->variable_sizes != 0 && paper.width >= ppd->custom_min[0] &&
                         paper.height >= ppd->custom_min[1] && paper.width <= ppd->custom_max[0] &&
                         paper.height <= ppd->custom_max[1]);
  for (int i = 0; ppd != nullptr && i < ppd->num_sizes; ++i) {
    printer_has_it =
        printer_has_it || same_size(paper, {static_cast<int>(ppd->sizes[i].width + 0.5),
                                            static_cast<int>(ppd->sizes[i].length + 0.5)});
  }
  const Paper printed = printer_has_it ? paper : ChoosePaper(0, nullptr, ppd, SystemPaper());
  const JobSettings job = MapOptions(num_options, options, paper);
  cupsFreeOptions(num_options, options);
  if (ppd != nullptr) {
    ppdClose(ppd);
  }
  for (const std::string& warning : job.warnings) {
    std::fprintf(stderr, "WARNING: velktopdf: %s\n", Printable(warning).c_str());
  }
  if (!job.error.empty()) {
    Fail(job.error);
  }

  // velk's own PostScript (its MIME type, velk-postscript.types) goes to
  // Ghostscript as it is; a text goes through velk and the prologues first.
  const char* content_type = std::getenv("CONTENT_TYPE");
  const bool velk_document = content_type != nullptr &&
                             std::string_view(content_type) == "application/vnd.velk-postscript";
  const char* charset = std::getenv("CHARSET");
  bool known = true;
  const std::string prologue =
      prologues + "/" + PrologueForCharset(charset != nullptr ? charset : "", known);
  if (!known) {
    std::fprintf(stderr, "WARNING: velktopdf: charset %s is not known: printed as UTF-8\n",
                 Printable(charset).c_str());
  }
  // The wrap prologue first (it must stand before utf8), then the charset's.
  std::vector<std::string> prologue_files;
  if (job.wrap && !velk_document) {
    prologue_files.push_back(prologues + "/wrap");
  }
  if (!velk_document) {
    prologue_files.push_back(prologue);
  }
  if (!job.raw && !velk_document) {
    prologue_files.push_back(prologues + "/terminal");
  }
  if (job.header && !velk_document) {
    prologue_files.push_back(prologues + "/header");
  }
  std::vector<int> prologue_fds;
  for (const std::string& file : prologue_files) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Fail("no prologue " + file + ": " + std::strerror(errno));
    }
    prologue_fds.push_back(fd);
  }

  std::string line = "velk";
  for (const std::string& word : job.arguments) {
    line += " " + word;
  }
  std::fprintf(stderr, "DEBUG: velktopdf: %s on %dx%d\n",
               velk_document ? "velk's PostScript" : Printable(line).c_str(), paper.width,
               paper.height);

  // A folder of the job's own: Ghostscript's PDF and log, and the one place
  // SAFER lets PostScript write.
  const std::string tmp = Environment("TMPDIR", "/tmp");
  std::string folder = tmp + "/velktopdf.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    Fail("no temporary folder in " + tmp + ": " + std::strerror(errno));
  }
  work = folder;
  const std::string gs_tmp = work + "/gs";
  mkdir(gs_tmp.c_str(), 0700);
  const std::string pdf = work + "/out.pdf";
  const std::string gs_log = work + "/gs.log";
  const std::string velk_log = work + "/velk.log";

  int to_velk[2];
  int to_gs[2];
  if (pipe2(to_velk, O_CLOEXEC) != 0 || pipe2(to_gs, O_CLOEXEC) != 0) {
    Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  const int velk_err = open(velk_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int gs_out = open(gs_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (velk_err < 0 || gs_out < 0) {
    Fail("cannot write in " + work + ": " + std::strerror(errno));
  }
  const rlim_t file_limit = static_cast<rlim_t>(limits.file_mb) * 1024 * 1024;
  const rlim_t memory_limit = static_cast<rlim_t>(limits.memory_mb) * 1024 * 1024;
  const int text = velk_document || job.raw
                       ? input
                       : Highlighted(job, argv[3], content_type != nullptr ? content_type : "",
                                     input, input_name, prologues, work, memory_limit, file_limit);

  Child velk_child;
  Child gs_child;
  std::vector<std::string> velk_command = {velk};
  velk_command.insert(velk_command.end(), job.arguments.begin(), job.arguments.end());
  if (velk_document) {
    velk_child.done = true;  // none: the job's file is velk's document already
  } else {
    velk_child.pid =
        Start(velk_command, to_velk[0], to_gs[1], velk_err, RLIM_INFINITY, file_limit, {});
  }
  // SAFER: a text's passages are PostScript from whoever sent the job; its
  // standard output goes to the log, never into the PDF.
  std::vector<std::string> gs_command = {
      gs,
      "-q",
      "-dSAFER",
      "-dBATCH",
      "-dNOPAUSE",
      "-sstdout=%stderr",
      "-sDEVICE=pdfwrite",
      "-dDEVICEWIDTHPOINTS=" + std::to_string(paper.width),
      "-dDEVICEHEIGHTPOINTS=" + std::to_string(paper.height),
      "-sOutputFile=" + pdf,
      "-_"};  // the pipe read in blocks: "-" takes 1.4 to 1.6 times as long
  // A text is laid out for the job's paper, which no passage changes; velk's
  // own PostScript keeps the paper it asks for (velk-print's asks for the
  // one it laid the text out for), and CUPS's PDF filters after this one
  // print it on that paper where the printer has it, else scale it to fit.
  if (!velk_document) {
    gs_command.insert(gs_command.end() - 2, "-dFIXEDMEDIA");
  }
  gs_child.pid = Start(gs_command, to_gs[0], gs_out, gs_out, memory_limit, file_limit,
                       {"TMPDIR=" + gs_tmp, "TEMP=" + gs_tmp, "TMP=" + gs_tmp});
  // The filter writes into velk's pipe, or straight into Ghostscript's;
  // Ghostscript's stays open here for the end mark after the document.
  const int feed = velk_document ? to_gs[1] : to_velk[1];
  const int gs_in = to_gs[1];
  close(to_velk[0]);
  close(to_gs[0]);
  if (velk_document) {
    close(to_velk[1]);
  }
  close(velk_err);
  close(gs_out);

  fcntl(feed, F_SETFL, O_NONBLOCK);
  bool reading = true;
  for (std::size_t i = 0; i < prologue_fds.size() && reading; ++i) {
    reading = Feed(prologue_fds[i], prologue_files[i], feed);
  }
  if (reading && !velk_document) {
    // The job's language (CUPS sets LANG from it) for the forms of Han characters.
    const char* language = std::getenv("LANG");
    const std::string passage = LanguagePassage(language != nullptr ? language : "");
    reading = WriteAll(feed, passage.data(), passage.size());
  }
  if (reading && job.header && !velk_document) {
    // The job's title and the time it prints, from page 1 on.
    const std::string passage = HeaderPassage(argv[3], time(nullptr));
    reading = WriteAll(feed, passage.data(), passage.size());
  }
  if (reading) {
    // A job's text prints its 0x1E bytes as characters: its passages would
    // be PostScript from whoever sent the job, run on the server.  Only the
    // administrator can have them run (VELK_RUN_PASSAGES=yes, SetEnv in
    // cups-files.conf), never a job's own option.
    TerminalText terminal;
    terminal.utf8 = prologue.size() < 5 || prologue.compare(prologue.size() - 5, 5, "/utf8") == 0;
    const char* run_passages = std::getenv("VELK_RUN_PASSAGES");
    terminal.passages = run_passages != nullptr && std::strcmp(run_passages, "yes") == 0;
    terminal.raw = job.raw;
    terminal.tab = job.tab;
    ShapeSettings shape_settings;
    shape_settings.columns = job.wrap ? job.columns : 0;
    shape_settings.tab = job.tab;
    const char* language = std::getenv("LANG");  // (CUPS sets it from the job's)
    shape_settings.language = language != nullptr ? language : "";
    Shaping shaping(shape_settings);
    reading = Feed(text, input_name, feed, velk_document ? nullptr : &terminal,
                   velk_document || !terminal.utf8 ? nullptr : &shaping);
  }
  if (feed != gs_in) {
    close(feed);
  }

  // velk ends, then Ghostscript reads the end mark and ends, or the time is up.
  const std::string end_line = EndLine();
  if (!velk_child.done) {
    velk_child.status = Reap(velk_child.pid);
  }
  if (reading && WIFEXITED(velk_child.status) && WEXITSTATUS(velk_child.status) == 0) {
    const std::string mark = EndMark(end_line);
    WriteAll(gs_in, mark.data(), mark.size());
  }
  close(gs_in);
  gs_child.status = Reap(gs_child.pid);
  group = 0;  // all reaped: the group is gone

  const int gs_status = gs_child.status;
  const bool gs_failed = !WIFEXITED(gs_status) || WEXITSTATUS(gs_status) != 0;
  if (WIFSIGNALED(gs_status) && WTERMSIG(gs_status) == SIGXFSZ) {
    Fail("Ghostscript's PDF or a file it wrote reached the size limit of " +
         std::to_string(limits.file_mb) + " MB (VELK_FILE_LIMIT)");
  }
  const std::string gs_error = FirstLine(gs_log, "Error:");
  CopyLog(gs_log);
  // The utf8 prologue's count of the characters it printed as the
  // substitute: what the job's owner could install a font for.
  if (const std::string misses = FirstLine(gs_log, "velk utf8: ");
      misses.rfind("velk utf8: ", 0) == 0) {
    std::fprintf(stderr, "WARNING: velktopdf: %s\n", Printable(misses).c_str());
  }
  if (gs_failed) {
    // (a loader that cannot map Ghostscript's library stands for the limit too)
    const std::string loader = FirstLine(gs_log, "error while loading shared libraries");
    if (gs_error.find("VMerror") != std::string::npos ||
        loader.find("error while loading") != std::string::npos ||
        (WIFSIGNALED(gs_status) &&
         (WTERMSIG(gs_status) == SIGSEGV || WTERMSIG(gs_status) == SIGABRT))) {
      Fail("Ghostscript reached its memory limit of " + std::to_string(limits.memory_mb) +
           " MB (VELK_MEMORY_LIMIT): " +
           (!gs_error.empty() ? gs_error
            : !loader.empty() ? loader
                              : Describe(gs_status)));
    }
    Fail("Ghostscript made no PDF (" + Describe(gs_status) +
         "): " + (gs_error.empty() ? "it said nothing" : gs_error));
  }
  // A passage that stopped the interpreter (quit, stop, its file closed or
  // read to the end) leaves the rest of the text unprinted: no PDF of part.
  // (a passage's own print may stand before it on its line)
  const std::string end = FirstLine(gs_log, end_line.c_str());
  if (end.find(end_line) == std::string::npos) {
    Fail(
        "the document stopped before its end (a passage of PostScript ended it): the rest of "
        "the text would be lost");
  }
  // velk's own PostScript on a paper other than the one it will be printed
  // on (the printer lacks it, or the job did not ask for it): the PDF once
  // more, each page scaled to fit that paper, so that nothing is cut.
  if (velk_document) {
    Paper asked = {};
    std::sscanf(end.c_str() + end.find(end_line) + end_line.size(), "%d %d", &asked.width,
                &asked.height);
    if (asked.width > 0 && !same_size(asked, printed)) {
      std::fprintf(stderr, "DEBUG: velktopdf: the document's paper, %dx%d, scaled to fit %dx%d\n",
                   asked.width, asked.height, printed.width, printed.height);
      FitPages(gs, pdf, printed, memory_limit, file_limit, gs_log, gs_tmp);
    }
  }
  const int velk_status = velk_child.status;
  if (!WIFEXITED(velk_status) || WEXITSTATUS(velk_status) != 0) {
    const std::string said = FirstLine(velk_log, nullptr);
    Fail("velk failed (" + Describe(velk_status) +
         "): " + (said.empty() ? "it said nothing" : said));
  }

  const int out = open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
  char head[4] = {};
  if (out < 0 || read(out, head, 4) != 4 || std::memcmp(head, "%PDF", 4) != 0) {
    Fail("Ghostscript made no PDF: " + (gs_error.empty() ? "its output is empty" : gs_error));
  }
  lseek(out, 0, SEEK_SET);
  // A cancel, a hang-up or the time limit ends the copy too, and the job fails.
  static char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(out, buffer, sizeof buffer);
    FailIfStopped();
    if (got <= 0) {
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const ssize_t written = write(1, buffer + at, static_cast<std::size_t>(got - at));
      FailIfStopped();
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0) {
        Fail(std::string("cannot write the PDF: ") + std::strerror(errno));
      }
      at += written;
    }
  }
  return 0;
}
