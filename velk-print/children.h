// SPDX-License-Identifier: MIT
// The programs velk-print runs (velk, Ghostscript, lp), the signals that
// end the whole job, and the time limit on a reader that stops reading.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

struct Child {
  std::string name;         ///< as the messages call it
  pid_t pid = -1;           ///< -1: not running (never started, or reaped)
  bool quiet_pipe = false;  ///< a broken pipe ends it unsaid (its reader went, as head's does)
  int signal = 0;           ///< the signal that ended it, once reaped
  int status = 0;           ///< its exit status, once reaped (where no signal ended it)
};

/// SIGINT, SIGTERM and SIGHUP are caught (and end the job where the run
/// looks next); SIGALRM is the time limit.  Call before any child starts.
void CatchSignals();

/// The signal that is ending the job, or 0.
int StopSignal();

/// From here on a stopping signal waits (the job is the queue's now)...
void BlockStopSignals();
/// ...and one that came is let go: the job printed.
void ForgetStopSignal();
/// Where a signal is ending the job, velk-print ended by it, as a shell
/// tells it (130 for SIGINT); else nothing.
void EndByStopSignal();

/// Seconds that a child may take nothing from velk-print, or take to end
/// once fed: VELK_PRINT_TIMEOUT, else 60.
unsigned TimeLimit();

/// Starts the program with its standard input, output and error on these
/// descriptors (each given to it, whatever its number), and the variables
/// of environment in place of velk-print's own of those names; the child
/// keeps no other descriptor of ours; own_group: in a process group of its
/// own, which the terminal's signals do not reach.  False, with the reason
/// on stderr, where it cannot run.
bool Start(Child& child, const std::vector<std::string>& words, int in, int out, int err,
           const std::vector<std::string>& environment = {}, bool own_group = false);

/// Waits for it, at most the time limit; false, with the reason on stderr,
/// unless it exited with 0 (a signal that ends the job: false, unsaid;
/// quiet: unsaid too, for the caller to tell with HowEnded).
bool Finish(Child& child, bool quiet = false);

/// How a reaped child ended, for a message: "failed with status 3", "was
/// ended by signal 11 (Segmentation fault)".
std::string HowEnded(const Child& child);

/// Ends every child still running (SIGTERM first, so that lp can take
/// back a job it was handing over, then SIGKILL) and reaps it.
void EndChildren();

/// Whether the program is a file that can run in a folder of PATH.
bool OnPath(const char* program);
/// Writes all of it to fd within the time limit; false (errno set: ETIME
/// at the limit, EINTR where a signal ends the job) where a write fails.
bool WriteAll(int fd, std::string_view bytes);

/// Reads as read(2) does, within the time limit (-1 and errno ETIME at
/// the limit, EINTR where a signal ends the job).
ssize_t ReadWithin(int fd, char* buffer, std::size_t size);

/// Opens a file as open(2) does, a FIFO's wait for its other end bounded
/// by the time limit (errno ETIME) and ended by a stopping signal (EINTR).
int OpenWithin(const char* path, int flags, mode_t mode = 0);
