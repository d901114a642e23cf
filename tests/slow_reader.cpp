// SPDX-License-Identifier: MIT
// Runs a command whose standard output is a small non-blocking pipe, read
// slowly, while the command is stopped and continued now and then: its writes
// come back short or with EAGAIN, and every byte must still arrive.  Copies
// what it reads to standard output and exits with the command's status.
// Usage: slow_reader COMMAND [ARGUMENTS...]

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: slow_reader COMMAND [ARGUMENTS...]\n", stderr);
    return 2;
  }
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    std::perror("slow_reader: pipe");
    return 2;
  }
  fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  fcntl(pipe_ends[1], F_SETFL, fcntl(pipe_ends[1], F_GETFL) | O_NONBLOCK);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execv(argv[1], argv + 1);
    std::perror("slow_reader: exec");
    _exit(127);
  }
  close(pipe_ends[1]);
  char buffer[1000];
  const timespec pause = {0, 200000};
  for (long reads = 1;; ++reads) {
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) {
      break;
    }
    if (write(STDOUT_FILENO, buffer, static_cast<size_t>(got)) != got) {
      return 2;
    }
    nanosleep(&pause, nullptr);
    if (reads % 50 == 0) {
      kill(child, SIGSTOP);
      kill(child, SIGCONT);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
