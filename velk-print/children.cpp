// SPDX-License-Identifier: MIT
// The programs velk-print runs, the signals that end them, and the time
// limit on each wait.  The handlers only note the signal: every wait here
// is made without SA_RESTART, so that it ends at the signal and the run
// cleans up where it is.
#include "children.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t timed_out = 0;

void OnStop(int signal_number) {
  stop_signal = signal_number;
}
void OnAlarm(int /*signal_number*/) {
  timed_out = 1;
}

/// The children started and not yet reaped: velk, Ghostscript or lp.
constexpr int kMostChildren = 4;
pid_t running[kMostChildren] = {-1, -1, -1, -1};

void Forget(pid_t pid) {
  std::replace(std::begin(running), std::end(running), pid, pid_t{-1});
}

/// The time limit runs from here until Disarm.
void Arm() {
  timed_out = 0;
  alarm(TimeLimit());
}
void Disarm() {
  alarm(0);
}

/// After a wait that a signal broke: false where it ends the wait (errno
/// then ETIME for the time limit, EINTR for a stopping signal).
bool GoOn() {
  if (stop_signal != 0) {
    errno = EINTR;
    return false;
  }
  if (timed_out != 0) {
    errno = ETIME;
    return false;
  }
  return true;
}

/// The child, and where it leads a process group of its own, all of it.
void Signal(pid_t pid, int signal_number) {
  kill(getpgid(pid) == pid ? -pid : pid, signal_number);
}

}  // namespace

void CatchSignals() {
  struct sigaction stop = {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal_number, &stop, nullptr);
  struct sigaction alarm_action = {};
  alarm_action.sa_handler = OnAlarm;
  sigemptyset(&alarm_action.sa_mask);
  sigaction(SIGALRM, &alarm_action, nullptr);
}

int StopSignal() {
  return stop_signal;
}

namespace {
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal_number);
  return set;
}
}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ForgetStopSignal() {
  stop_signal = 0;
}

void EndByStopSignal() {
  const int signal_number = stop_signal;
  if (signal_number == 0) return;
  (void)signal(signal_number, SIG_DFL);
  const sigset_t set = StopSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)raise(signal_number);
}

unsigned TimeLimit() {
  static const unsigned seconds = [] {
    const char* text = std::getenv("VELK_PRINT_TIMEOUT");
    char* end = nullptr;
    const long value =
        text != nullptr && *text >= '0' && *text <= '9' ? std::strtol(text, &end, 10) : 0;
    return value >= 1 && value <= 86400 && *end == 0 ? static_cast<unsigned>(value) : 60U;
  }();
  return seconds;
}

bool Start(Child& child, const std::vector<std::string>& words, int in, int out, int err,
           const std::vector<std::string>& environment, bool own_group) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  std::transform(words.begin(), words.end(), std::back_inserter(argv),
                 [](const std::string& word) { return const_cast<char*>(word.c_str()); });
  argv.push_back(nullptr);
  // The given variables, then ours but those they replace.
  std::vector<char*> envp;
  envp.reserve(environment.size() + 64);
  std::transform(environment.begin(), environment.end(), std::back_inserter(envp),
                 [](const std::string& variable) { return const_cast<char*>(variable.c_str()); });
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    const bool replaced =
        std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
          return entry.substr(0, entry.find('=') + 1) == given.substr(0, given.find('=') + 1);
        });
    if (!replaced) envp.push_back(*variable);
  }
  envp.push_back(nullptr);
  // Each onto its number: velk-print's descriptors past 2 close at exec.
  // (0, 1 and 2 are always open, /dev/null where the caller had none, so
  // that a descriptor of velk-print's never stands on one of them.)
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[3] = {in, out, err};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] != i) posix_spawn_file_actions_adddup2(&actions, fds[i], i);
  }
  // The child's own signals as they were before velk-print caught them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGPIPE})
    sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(
      &attributes,
      static_cast<short>(POSIX_SPAWN_SETSIGDEF | (own_group ? POSIX_SPAWN_SETPGROUP : 0)));
  const int failed =
      posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    // (the programs velk-print needs, by the Debian packages that hold them)
    const char* package = child.name == "gs"   ? " (Debian package ghostscript)"
                          : child.name == "lp" ? " (Debian package cups-client)"
                                               : "";
    (void)std::fprintf(stderr, "velk-print: cannot run %s: %s%s\n", child.name.c_str(),
                       std::strerror(failed), failed == ENOENT ? package : "");
    child.pid = -1;
    return false;
  }
  *std::find(std::begin(running), std::end(running), pid_t{-1}) = child.pid;
  return true;
}

bool Finish(Child& child, bool quiet) {
  if (child.pid < 0) return false;
  int status = 0;
  Arm();
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR || !GoOn()) {
      const int why = errno;
      Disarm();
      if (why != EINTR && why != ETIME) {
        (void)std::fprintf(stderr, "velk-print: %s: %s\n", child.name.c_str(), std::strerror(why));
      }
      errno = why;
      return false;
    }
  }
  Disarm();
  Forget(child.pid);
  child.pid = -1;
  errno = 0;
  child.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  if (WIFEXITED(status) && child.status == 0) return true;
  if (child.signal == SIGPIPE && child.quiet_pipe) return false;
  if (stop_signal != 0 || quiet) return false;  // (with the job, or for the caller to tell)
  (void)std::fprintf(stderr, "velk-print: %s %s\n", child.name.c_str(), HowEnded(child).c_str());
  return false;
}

std::string HowEnded(const Child& child) {
  char text[128];
  if (child.signal != 0) {
    (void)std::snprintf(text, sizeof text, "was ended by signal %d (%s)", child.signal,
                        strsignal(child.signal));
  } else {
    (void)std::snprintf(text, sizeof text, "failed with status %d", child.status);
  }
  return text;
}

void EndChildren() {
  for (const pid_t pid : running) {
    if (pid > 0) Signal(pid, SIGTERM);
  }
  // A moment for each to go by itself, then none is given more.
  for (int tries = 0; tries < 50; ++tries) {
    bool any = false;
    for (pid_t& pid : running) {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
      any = any || pid > 0;
    }
    if (!any) return;
    const timespec pause = {0, 10L * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  for (pid_t& pid : running) {
    if (pid > 0) {
      Signal(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    Arm();
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    Disarm();
    if (written < 0) {
      if (errno == EINTR && GoOn()) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return GoOn();
}

namespace {
/// A call that may wait (it fails with EINTR at a signal), made again at
/// a signal that does not end the wait, within the time limit.
template <typename Call>
auto Within(Call call) {
  Arm();
  auto result = call();
  while (result < 0 && errno == EINTR && GoOn()) result = call();
  const int why = errno;
  Disarm();
  errno = why;
  return result;
}
}  // namespace

ssize_t ReadWithin(int fd, char* buffer, std::size_t size) {
  return Within([&] { return read(fd, buffer, size); });
}

int OpenWithin(const char* path, int flags, mode_t mode) {
  return Within([&] { return open(path, flags, mode); });
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}
