// SPDX-License-Identifier: MIT
// The I/O layer: an output buffer filled through three primitives (a line, a
// text with its placeholders filled, one character; a short text from padded
// storage has a fixed-step copy of its own for the main loop) and handed on in
// large blocks, and plain read(2) and write(2) on file descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

/// Takes one full block of output; returns 0 or the errno of a failed write.
using OutputSink = int (*)(void* context, const char* data, std::size_t size);

/// Four blocks of input: a block of text rarely needs more than one write.
inline constexpr std::size_t kOutputBufferSize = std::size_t{512} * 1024;

/// Where output goes: a small handle that the main loop can keep in registers.
/// The buffer itself, kOutputBufferSize bytes, is held by whoever sets it up.
struct Output {
  OutputSink sink;
  void* context;
  char* data;
  std::size_t used;  ///< bytes waiting in data
  int error;         ///< errno of the first failed write; from then on nothing is written
};

/// Hands the buffered bytes to the sink, unless an earlier write failed.
inline void FlushOutput(Output& out) {
  if (out.used != 0 && out.error == 0) {
    out.error = out.sink(out.context, out.data, out.used);
  }
  out.used = 0;
}

/// One character.
inline void PutChar(Output& out, char c) {
  if (out.used == kOutputBufferSize) {
    FlushOutput(out);
  }
  out.data[out.used++] = c;
}

/// Copies a text that does not fit the room left, flushing as it fills.
void PutSpilling(Output& out, std::string_view text);

/// A text exactly as it stands, no line end: the text with no placeholders.
inline void PutText(Output& out, std::string_view text) {
  if (text.size() > kOutputBufferSize - out.used) {
    PutSpilling(out, text);
    return;
  }
  std::memcpy(out.data + out.used, text.data(), text.size());
  out.used += text.size();
}

/// Flushes first if fewer than size bytes are free: room that the padded
/// texts after it fill with no check of their own.
inline void MakeRoom(Output& out, std::size_t size) {
  if (kOutputBufferSize - out.used < size) {
    FlushOutput(out);
  }
}

/// 32 bytes as one value: one load and one store in code built for AVX2.
using Bytes32 = char __attribute__((vector_size(32)));

/// A text of at most Reach bytes whose storage holds Reach bytes from its
/// start (a padded table entry, or input with that much behind it), into room
/// made with MakeRoom: copied in one fixed-size step, so that its length costs
/// no branch and no call.  The bytes past size are overwritten later.  Step
/// is 32 only in code built for AVX2, which moves 32 bytes at a time where
/// the compiler's own copy moves 16; elsewhere 32-byte values go through the
/// stack.
template <std::size_t Reach, std::size_t Step = 16>
inline void PutPaddedText(Output& out, const char* text, std::size_t size) {
  char* const to = out.data + out.used;
  if constexpr (Step == 32) {
    constexpr std::size_t kWhole = Reach / 32 * 32;
    for (std::size_t i = 0; i < kWhole; i += 32) {
      Bytes32 chunk;
      std::memcpy(&chunk, text + i, sizeof chunk);
      std::memcpy(to + i, &chunk, sizeof chunk);
    }
    std::memcpy(to + kWhole, text + kWhole, Reach - kWhole);
  } else {
    std::memcpy(to, text, Reach);
  }
  out.used += size;
}

/// A text and one line end.
inline void PutLine(Output& out, std::string_view text) {
  PutText(out, text);
  PutChar(out, '\n');
}

void PutValue(Output& out, std::int16_t value);  // %d: decimal, minus sign when negative
void PutValue(Output& out, double value);        // %f: fixed point, six decimals
void PutValue(Output& out, const char* value);   // %s: the text as it is

/// A text with its placeholders (%d, %f, %s) filled by the values in order.
/// Texts that take values hold no percent sign but their placeholders.
template <typename First, typename... Rest>
void PutText(Output& out, std::string_view text, First first, Rest... rest) {
  // No substr: the exception it may throw would link the C++ library in.
  const std::size_t mark = text.find('%');  // there is one for each value
  PutText(out, std::string_view(text.data(), mark));
  PutValue(out, first);
  text.remove_prefix(mark + 2);
  PutText(out, text, rest...);
}

/// The sink for a file descriptor (context points to the int): every byte is
/// written, through short writes and interrupted calls.
int WriteToDescriptor(void* context, const char* data, std::size_t size);

/// Reads what is there, up to size bytes: the count, 0 at end of input, or -1
/// with errno set.  Interrupted calls are retried.
long ReadBlock(int fd, unsigned char* buffer, std::size_t size);

/// Whether in and out are one regular file.  velk writes its header before
/// it reads, so a run would read its own output until the disk is full, even
/// from a file that the shell has just emptied.
bool InputIsOutput(int in, int out);

/// "velk: " and the parts, as one line on standard error ("velk: what: why").
/// Control bytes in the parts are shown as "?", so that the line stays one.
void ReportError(std::initializer_list<std::string_view> parts);
