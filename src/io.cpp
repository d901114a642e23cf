// SPDX-License-Identifier: MIT
#include "io.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Waits until fd is ready, for descriptors a parent left non-blocking.
void WaitFor(int fd, short events) {
  // The result of poll is not needed: the callers repeat their read or write and come back here if
  // it still gives EAGAIN.
  pollfd ready = {fd, events, 0};
  poll(&ready, 1, -1);
}

}  // namespace

// Fills the buffer to the brim, flushes and goes on with the rest: 600 KiB into an empty buffer
// sends 512 KiB and leaves 88 KiB waiting. The loop also ends after a failed write, because
// FlushOutput empties the buffer either way.
void PutSpilling(Output& out, std::string_view text) {
  while (text.size() > kOutputBufferSize - out.used) {
    const std::size_t room = kOutputBufferSize - out.used;
    std::memcpy(out.data + out.used, text.data(), room);
    out.used = kOutputBufferSize;
    FlushOutput(out);
    text.remove_prefix(room);
  }
  std::memcpy(out.data + out.used, text.data(), text.size());
  out.used += text.size();
}

void PutValue(Output& out, std::int16_t value) {
  char digits[8];
  char* first = digits + sizeof digits;
  // Held in an int, because 32768, the magnitude of -32768, does not fit 16 bits.
  int magnitude = value < 0 ? -value : value;
  // The digits come last first, so they are stored backwards from the end; the test at the bottom
  // lets 0 still give one digit.
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *--first = '-';
  }
  PutText(out, std::string_view(first, static_cast<std::size_t>(digits + sizeof digits - first)));
}

void PutValue(Output& out, double value) {
  char text[400];  // the largest double takes 309 digits before the point
  const int length = std::snprintf(text, sizeof text, "%f", value);
  PutText(out, std::string_view(text, static_cast<std::size_t>(length)));
}

void PutValue(Output& out, const char* value) {
  PutText(out, std::string_view(value));
}

int WriteToDescriptor(void* context, const char* data, std::size_t size) {
  const int fd = *static_cast<int*>(context);
  while (size != 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        WaitFor(fd, POLLOUT);
        continue;
      }
      return errno;
    }
    // A short write moves past the bytes taken, and the loop sends the rest.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

long ReadBlock(int fd, unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0) {
      return got;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN) {
      WaitFor(fd, POLLIN);
      continue;
    }
    return -1;
  }
}

bool InputIsOutput(int in, int out) {
  // Device and inode together identify a file. A terminal or pipe used for both ends is not a
  // regular file and gives false, as does a failed fstat.
  struct stat input = {};
  struct stat output = {};
  return fstat(in, &input) == 0 && fstat(out, &output) == 0 && S_ISREG(input.st_mode) &&
         input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

void ReportError(std::initializer_list<std::string_view> parts) {
  // One line in one write, so that it is not torn apart by other writers.
  char line[512];
  std::size_t used = 0;
  const auto append = [&line, &used](std::string_view part) {
    // Cuts the text to what fits and keeps one byte back for the line end.
    const std::size_t length = std::min(part.size(), sizeof line - 1 - used);
    for (std::size_t i = 0; i < length; ++i) {
      const char c = part[i];
      // Bytes from 0x80 up pass unchanged, so UTF-8 file names stay readable.
      line[used++] = (c >= 0 && c < 0x20) || c == 0x7F ? '?' : c;
    }
  };
  append("velk: ");
  for (const std::string_view part : parts) {
    append(part);
  }
  line[used++] = '\n';
  int fd = STDERR_FILENO;
  WriteToDescriptor(&fd, line, used);
}
