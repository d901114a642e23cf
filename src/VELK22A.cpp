// SPDX-License-Identifier: MIT
// velk: prints plain text on a PostScript printer.  Reads text on standard
// input and writes one PostScript document on standard output.

#include "VELK22A.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "byte_forms.h"
#include "classify.h"
#include "document.h"
#include "io.h"
#include "settings.h"

namespace {

/// Read size.  Per 100 MB to /dev/null, text / wide, medians of fifteen
/// alternating runs: 64 KiB 35.0 / 40.6 ms, 128 KiB 34.2 / 40.1 ms, 256 KiB
/// 34.0 / 39.6 ms, each with an output buffer of four blocks.  Past 128 KiB
/// the fewer reads gain about 1% for twice the memory.  A pipe hands over
/// what it holds, so a larger block never keeps its reader waiting.
constexpr std::size_t kInputBlockSize = std::size_t{128} * 1024;

// The figures below are of 8 MB in memory (bench/velk_bench, blocks of 64
// KiB, AVX2), for the text of bench/compare and for its wide text (lines of
// 60 to 200 characters, a tab after one word in eight).  Those of the
// sub-block and of the positions a window were taken with 16-byte copies;
// with 32-byte copies the same sweeps were even within their noise.

/// Pass one finds the events of this many bytes before pass two writes them.
/// Text: 4 KiB 3.35 GB/s, 8 KiB 3.36 GB/s, 16 KiB 3.34 GB/s; flat, and its
/// event positions (two bytes each) stay in the first-level cache.
constexpr std::size_t kSubBlock = 8192;

/// A run of plain bytes is copied this many bytes at a time, so that most
/// runs between two events take one copy and no loop.  With the AVX2 path's
/// 32-byte moves, text / wide, medians of five: 64 bytes 3.74 / 3.17 GB/s, 80
/// bytes 3.95 / 3.30, 96 bytes 4.05 / 3.33, 128 bytes 3.96 / 3.19; one line
/// 4.58 at 80 and 4.84 at 96.  With SSE2's 16-byte moves 80 and 96 are even
/// (2.69 / 2.39 and 2.71 / 2.34); there 80 had been best, as 3.88 / 3.22 was
/// before the AVX2 path moved 32 bytes at a time.
constexpr std::size_t kRunReach = 96;

/// Event positions written for each window, whatever it holds; the count
/// then moves on by the true number.  Text / wide: 2 positions 3.00 / 2.33
/// GB/s, 3 positions 3.35 / 2.72, 4 positions 3.36 / 2.90, 6 positions 3.06 /
/// 2.84.  Text has two or three events a window.
constexpr std::size_t kEventsPerWindow = 4;

/// A window with more events than this, and the input goes window by window
/// up to the next form feed or switch: on such input (random bytes hold some
/// 40 events a window) pass two gains nothing.  Telling it by the first
/// window, not by the sub-block, keeps random bytes as fast as before.
constexpr std::size_t kDenseEvents = 24;
constexpr std::size_t kDense = ~std::size_t{0};

/// Room for a window's output: no byte writes more than kFormReach bytes,
/// with the "(" before it, and a copy reaches kWindow bytes past its start.
constexpr std::size_t kWindowRoom = kWindow * kFormReach + kWindow;

std::string_view Bytes(const unsigned char* first, const unsigned char* last) {
  return {reinterpret_cast<const char*>(first), static_cast<std::size_t>(last - first)};
}

// Closes an open literal and starts a new page.
void WritePageChange(bool literal_open, const PageSettings& settings, Output& out) {
  if (literal_open) {
    PutLine(out, kShow);
  }
  PutLine(out, kNextPage);
  WritePageSetup(out, settings, PageSetupPlacement::AtFormFeed);
  PutLine(out, kNewPageStart);
}

// What the table holds for a byte: every byte but a form feed and the switch.
inline void PutForm(LoopState& state, const ByteForm& form, Output& out) {
  const bool open = state.characters_in_line != 0;
  PutPaddedText<kFormReach>(out, form.text[open], form.length[open]);
  state.characters_in_line = (state.characters_in_line + form.characters) & form.keep;
}

// Where a passage ends: its last line ended, so that the statement after it
// stays a statement of its own.
void EndPassage(LoopState& state, Output& out) {
  if (state.passage_line_open && state.characters_in_line == 0) {
    PutText(out, kPassageEnd);
  }
  state.passage_line_open = false;
}

// One byte outside embedded mode.
void TranslateByte(LoopState& state, const PageSettings& settings, unsigned char n, Output& out) {
  const ByteForm& form = kByteForms[n];
  if (form.action == ByteAction::FormFeed) {
    WritePageChange(state.characters_in_line != 0, settings, out);
    state.characters_in_line = 0;
  } else if (form.action == ByteAction::Switch) {
    state.escapeflag = true;
  } else {
    // Only a text byte splits: one past a passage that filled the literal.
    if (form.characters != 0 && state.characters_in_line + form.characters > kLiteralLimit) {
      PutLine(out, kShow);  // the line goes on in a new literal
      state.characters_in_line = 0;
    }
    MakeRoom(out, kFormReach);
    PutForm(state, form, out);
  }
}

// 1 where a run opens a literal, else 0, with no branch: whether it does
// depends on the byte before, which no branch has looked at.
inline std::size_t OpensLiteral(std::uint64_t characters_in_line, std::size_t run) {
  return static_cast<std::size_t>(characters_in_line == 0) & static_cast<std::size_t>(run != 0);
}

// Whether the next window cannot reach the literal limit: a window adds at
// most one character a byte.
bool WindowFits(const LoopState& state) {
  return state.characters_in_line <= kLiteralLimit - kWindow;
}

// Window after window of kWindow bytes, while another kWindow bytes are behind
// the window and the window fits the open literal: each run of plain bytes in
// one copy, the other bytes from the table.  Returns where the input goes on:
// where too few bytes are left, near the literal limit, or after a form feed
// or a switch.  Copies move kStep bytes at a time (see PutPaddedText).
template <WindowMasks (*Classify)(const unsigned char*), std::size_t kStep>
const unsigned char* TranslateWindows(LoopState& state, const PageSettings& settings,
                                      const unsigned char* p, const unsigned char* end,
                                      Output& out) {
  // Copies that never leave this function, so that they stay in registers.
  LoopState line = state;
  Output window_out = out;
  for (; static_cast<std::size_t>(end - p) >= 2 * kWindow && WindowFits(line); p += kWindow) {
    MakeRoom(window_out, kWindowRoom);
    std::uint64_t not_plain = Classify(p).events;
    std::size_t at = 0;
    for (;;) {
      const std::size_t next =
          not_plain != 0 ? static_cast<std::size_t>(__builtin_ctzll(not_plain)) : kWindow;
      PutPaddedText<1>(window_out, kOpenString.data(),
                       OpensLiteral(line.characters_in_line, next - at));
      PutPaddedText<kWindow, kStep>(window_out, reinterpret_cast<const char*>(p + at), next - at);
      line.characters_in_line += next - at;
      if (next == kWindow) {
        break;
      }
      const ByteForm& form = kByteForms[p[next]];
      if (form.action != ByteAction::Form) {  // a form feed or the switch
        state = line;
        out = window_out;
        TranslateByte(state, settings, p[next], out);
        return p + next + 1;
      }
      PutForm(line, form, window_out);
      not_plain &= not_plain - 1;
      at = next + 1;
    }
  }
  state = line;
  out = window_out;
  return p;
}

// Pass one: the positions of the events (the bytes that are not plain) in
// p[0] to p[size - 1], up to and including the first form feed or switch.
// A fixed kEventsPerWindow are written for each window, whatever it holds,
// so that no branch depends on how many it has; the count then moves on by
// the true number.  Returns the count, or kDense where a window holds so
// many events that pass two gains nothing.
template <WindowMasks (*Classify)(const unsigned char*)>
inline std::size_t FindEvents(const unsigned char* p, std::size_t size, std::uint16_t* events) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < size; at += kWindow) {
    WindowMasks masks = Classify(p + at);
    if (size - at < kWindow) {  // the last bytes of a block, in a window of their own
      const std::uint64_t in_block = (std::uint64_t{1} << (size - at)) - 1;
      masks.events &= in_block;
      masks.stops &= in_block;
    }
    std::uint64_t mask = masks.events;
    const std::uint64_t first_stop = masks.stops & (0 - masks.stops);
    mask &= first_stop != 0 ? (first_stop << 1) - 1 : ~std::uint64_t{0};
    const auto found = static_cast<std::size_t>(__builtin_popcountll(mask));
    if (found > kDenseEvents) {
      return kDense;
    }
#pragma GCC unroll 4
    for (std::size_t k = 0; k < kEventsPerWindow; ++k) {
      // With no bit left the position is garbage, and the count does not reach it.
      events[count + k] = static_cast<std::uint16_t>(
          at + static_cast<std::size_t>(__builtin_ctzll(mask | (std::uint64_t{1} << 63))));
      mask &= mask - 1;
    }
    for (std::size_t k = kEventsPerWindow; mask != 0; ++k) {  // a busy window
      events[count + k] =
          static_cast<std::uint16_t>(at + static_cast<std::size_t>(__builtin_ctzll(mask)));
      mask &= mask - 1;
    }
    count += found;
    if (first_stop != 0) {
      return count;
    }
  }
  return count;
}

/// ") show" and its line end, padded like the forms: a literal that reached
/// the limit goes on in the next one.
constexpr std::array<char, kFormReach> kShowLineForm = {')', ' ', 's', 'h', 'o', 'w', '\n'};
static_assert(kShow == std::string_view(kShowLineForm.data(), kShow.size()));

// A run of plain bytes, kRunReach bytes a copy, into room made before.
template <std::size_t kStep>
inline void PutRun(Output& out, const unsigned char* run, std::size_t length) {
  const char* from = reinterpret_cast<const char*>(run);
  for (; length > kRunReach; length -= kRunReach, from += kRunReach) {
    PutPaddedText<kRunReach, kStep>(out, from, kRunReach);
  }
  PutPaddedText<kRunReach, kStep>(out, from, length);
}

// A run of plain bytes into the open literal, opening one where none is.
template <std::size_t kStep>
inline void PutLiteralRun(LoopState& line, Output& out, const unsigned char* run,
                          std::size_t length) {
  PutPaddedText<1>(out, kOpenString.data(), OpensLiteral(line.characters_in_line, length));
  PutRun<kStep>(out, run, length);
  line.characters_in_line += length;
}

// The same where the literal may fill up, in the run or with the characters
// that the byte after it adds: the rest goes on in a new literal.  A
// sub-block is shorter than a literal, so one split is all it can need.
template <std::size_t kStep>
inline void PutFillingRun(LoopState& line, Output& out, const unsigned char* run,
                          std::size_t length, std::size_t then) {
  if (length + then != 0 && line.characters_in_line + length + then > kLiteralLimit) {
    // A passage may have taken the literal to the limit or past it.
    const std::size_t first = line.characters_in_line >= kLiteralLimit
                                  ? 0
                                  : std::min(length, kLiteralLimit - line.characters_in_line);
    PutLiteralRun<kStep>(line, out, run, first);
    PutPaddedText<kFormReach>(out, kShowLineForm.data(), kShow.size() + 1);
    line.characters_in_line = 0;
    run += first;
    length -= first;
  }
  PutLiteralRun<kStep>(line, out, run, length);
}

// Pass two's loop: for each event, the run before it and its form.  Only
// where kMayFill does a run look at the literal limit.  Returns where the
// run after the last event begins.
template <std::size_t kStep, bool kMayFill>
inline std::size_t PutEvents(LoopState& line, Output& out, const unsigned char* p,
                             const std::uint16_t* events, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t next = events[k];
    const ByteForm& form = kByteForms[p[next]];
    if constexpr (kMayFill) {
      PutFillingRun<kStep>(line, out, p + at, next - at, form.characters);
    } else {
      PutLiteralRun<kStep>(line, out, p + at, next - at);
    }
    PutForm(line, form, out);
    at = next + 1;
  }
  return at;
}

// Pass two: the runs and forms of a sub-block's events.  The sub-block ends
// at size, or at its last event if that is a form feed or the switch: that
// one goes through TranslateByte, and the input goes on after it.
template <std::size_t kStep>
const unsigned char* TranslateEvents(LoopState& state, const PageSettings& settings,
                                     const unsigned char* p, std::size_t size,
                                     const std::uint16_t* events, std::size_t count, Output& out) {
  // Copies that never leave this function, so that they stay in registers.
  LoopState line = state;
  Output events_out = out;
  MakeRoom(events_out, size * kFormReach + kRunReach + kFormReach);
  const bool stopped = count != 0 && kByteForms[p[events[count - 1]]].action != ByteAction::Form;
  const std::size_t forms = count - static_cast<std::size_t>(stopped);
  const std::size_t last = stopped ? events[count - 1] : size;
  // Each byte adds at most one character: mostly no literal can fill up here.
  const std::size_t at = line.characters_in_line + last <= kLiteralLimit
                             ? PutEvents<kStep, false>(line, events_out, p, events, forms)
                             : PutEvents<kStep, true>(line, events_out, p, events, forms);
  PutFillingRun<kStep>(line, events_out, p + at, last - at, 0);
  state = line;
  out = events_out;
  if (!stopped) {
    return p + size;
  }
  TranslateByte(state, settings, p[last], out);
  return p + last + 1;
}

template <WindowMasks (*Classify)(const unsigned char*), std::size_t kStep = 16>
const unsigned char* TranslateSubBlockWith(LoopState& state, const PageSettings& settings,
                                           const unsigned char* p, std::size_t size,
                                           const unsigned char* end, Output& out) {
  std::uint16_t events[kSubBlock + kEventsPerWindow];
  const std::size_t count = FindEvents<Classify>(p, size, events);
  if (count != kDense) {
    return TranslateEvents<kStep>(state, settings, p, size, events, count, out);
  }
  // Dense input: window by window, up to a form feed or a switch.
  const unsigned char* const next = TranslateWindows<Classify, kStep>(state, settings, p, end, out);
  if (next != p) {
    return next;
  }
  TranslateByte(state, settings, *p, out);  // at the literal limit
  return p + 1;
}

#ifdef __SSE2__
__attribute__((target("avx2"), flatten)) const unsigned char* TranslateSubBlockAvx2(
    LoopState& state, const PageSettings& settings, const unsigned char* p, std::size_t size,
    const unsigned char* end, Output& out) {
  return TranslateSubBlockWith<ClassifyAvx2, 32>(state, settings, p, size, end, out);
}
#endif

// The best classifier of this build and processor.
Classifier BestClassifier() {
#ifdef __SSE2__
  __builtin_cpu_init();  // static initialisers may run before the compiler's own
  return __builtin_cpu_supports("avx2") ? Classifier::Avx2 : Classifier::Sse2;
#else
  return Classifier::Portable;
#endif
}

Classifier classifier = BestClassifier();

// One sub-block of size bytes, with at least kRunReach bytes behind it for
// the copies that reach past a run's start.
const unsigned char* TranslateSubBlock(LoopState& state, const PageSettings& settings,
                                       const unsigned char* p, std::size_t size,
                                       const unsigned char* end, Output& out) {
  switch (classifier) {
#ifdef __SSE2__
    case Classifier::Avx2: return TranslateSubBlockAvx2(state, settings, p, size, end, out);
    case Classifier::Sse2:
      return TranslateSubBlockWith<ClassifySse2>(state, settings, p, size, end, out);
#endif
    default: return TranslateSubBlockWith<ClassifyPortable>(state, settings, p, size, end, out);
  }
}

// The last bytes of a block, fewer than a sub-block takes (kRunReach +
// kWindow): copied where the copies may reach past them, kRunReach bytes
// from a run's start.
const unsigned char* TranslateTail(LoopState& state, const PageSettings& settings,
                                   const unsigned char* p, const unsigned char* end, Output& out) {
  std::array<unsigned char, kRunReach + kWindow + kRunReach> tail{};
  const auto size = static_cast<std::size_t>(end - p);
  std::memcpy(tail.data(), p, size);
  return p + (TranslateSubBlock(state, settings, tail.data(), size, tail.data() + size, out) -
              tail.data());
}

// In embedded mode: everything up to the next switch is copied as it is.
// Returns where the input goes on: after that switch, or at the end.
const unsigned char* CopyPassage(LoopState& state, const unsigned char* p, const unsigned char* end,
                                 Output& out) {
  const void* found = std::memchr(p, EmbeddedSwitch, static_cast<std::size_t>(end - p));
  const unsigned char* stop = found != nullptr ? static_cast<const unsigned char*>(found) : end;
  if (stop != p) {
    state.passage_line_open = stop[-1] != '\n';
  }
  PutText(out, Bytes(p, stop));
  // Bytes copied while a literal is open are characters of that literal: the
  // printer's limit holds for them too.  The literal is split at the next
  // text byte, never inside the passage.
  if (state.characters_in_line != 0) {
    state.characters_in_line += static_cast<std::size_t>(stop - p);
  }
  if (stop == end) {
    return end;
  }
  state.escapeflag = false;
  EndPassage(state, out);
  return stop + 1;
}

}  // namespace

bool UseClassifier(Classifier kind) {
  if (kind > BestClassifier()) {
    return false;
  }
  classifier = kind;
  return true;
}

void TranslateBlock(LoopState& state, const PageSettings& settings, const unsigned char* input,
                    std::size_t size, Output& out) {
  const unsigned char* p = input;
  const unsigned char* const end = input + size;
  while (p != end) {
    if (state.escapeflag) {
      p = CopyPassage(state, p, end, out);
    } else if (static_cast<std::size_t>(end - p) >= kRunReach + kWindow) {
      const std::size_t sub_block =
          std::min(kSubBlock, (static_cast<std::size_t>(end - p) - kRunReach) / kWindow * kWindow);
      p = TranslateSubBlock(state, settings, p, sub_block, end, out);
    } else {
      p = TranslateTail(state, settings, p, end, out);
    }
  }
}

void TranslateBlockOneByOne(LoopState& state, const PageSettings& settings,
                            const unsigned char* input, std::size_t size, Output& out) {
  const unsigned char* p = input;
  const unsigned char* const end = input + size;
  while (p != end) {
    if (state.escapeflag) {
      p = CopyPassage(state, p, end, out);
    } else {
      TranslateByte(state, settings, *p++, out);
    }
  }
}

void EndDocument(LoopState& state, Output& out) {
  EndPassage(state, out);
  if (state.characters_in_line != 0) {
    PutLine(out, kShow);
  }
  PutLine(out, kDocumentEnd);
}

int TranslateInput(const PageSettings& settings, Output& out) {
  alignas(4096) static unsigned char input[kInputBlockSize];
  LoopState state;
  int read_error = 0;
  for (;;) {
    const long got = ReadBlock(STDIN_FILENO, input, sizeof input);
    if (got <= 0) {
      read_error = got < 0 ? errno : 0;
      break;
    }
    TranslateBlock(state, settings, input, static_cast<std::size_t>(got), out);
    FlushOutput(out);  // before the next read, so that the document grows as input arrives
    if (out.error != 0) {
      return 0;
    }
  }
  EndDocument(state, out);
  FlushOutput(out);
  return read_error;
}

#ifndef VELK_LIBRARY
#include "prologue_folder.h"  // (its paths are defined for the program alone)
namespace {

// Large: kept out of the stack.  Page-aligned, like the input, since copies
// between buffers whose addresses differ by 1 to 31 modulo 4096 run several
// times slower on some processors.
alignas(4096) char standard_output_buffer[kOutputBufferSize];
int standard_output_fd = STDOUT_FILENO;

/// --help: the usage, with the folder of the installed prologues twice.
constexpr std::string_view kUsage =
    "velk prints plain text on a PostScript printer: it reads text on standard\n"
    "input and writes one PostScript document on standard output.\n"
    "\n"
    "Usage: velk [LETTER VALUE]... < TEXT > DOCUMENT\n"
    "\n"
    "Each setting is a letter and its value as an argument of its own; lengths\n"
    "are in points (1/72 inch).                                 default\n"
    "  L margin   left margin: x at which every line starts    54\n"
    "  T top      y of the first line of a page                720\n"
    "  B bottom   a line below it goes to a new page           54\n"
    "  P size     type size                                    12\n"
    "  D leading  distance from one line to the next           12\n"
    "  C width    tab column width, from the left margin       56\n"
    "  F font     font name, one PostScript name               Courier\n"
    "  R degrees  rotation of the page                         0\n"
    "  X x y      shift of the origin                          0 0\n"
    "  S x y      scale factors (real numbers)                 1.0 1.0\n"
    "  N tray     paper tray to select                         none\n"
    "\n"
    "Examples:\n"
    "  velk < notes.txt | lp\n"
    "  velk P 10 D 11 L 36 C 48 < notes.txt > notes.ps\n"
    "  cat %s/utf8 notes.txt | velk | lp\n"
    "\n"
    "The prologues to put before a text, in %s:\n"
    "paper, wrap, utf8, latin1, page-numbers, header, line-numbers, two-up, pages,\n"
    "terminal.\n"
    "velk-print lays out everyday jobs with them (man velk-print).\n"
    "More in the manual: man velk\n";

constexpr std::string_view kVersion = "velk 2.2\nLicence: MIT\n";

int WriteRequest(CommandLineRequest request) {
  Output out = {WriteToDescriptor, &standard_output_fd, standard_output_buffer, 0, 0};
  if (request == CommandLineRequest::Help) {
    static char folder[4096];
    FindPrologueFolder(folder);
    PutText(out, kUsage, static_cast<const char*>(folder), static_cast<const char*>(folder));
  } else {
    PutText(out, kVersion);
  }
  FlushOutput(out);
  if (out.error != 0) {
    ReportError({"write error: ", std::strerror(out.error)});
    return 1;
  }
  return 0;
}

// Whether an argument is likely a file that the user meant velk to read.
bool LooksLikeFileName(const char* argument) {
  struct stat info = {};
  return std::strlen(argument) > 1 &&
         (std::strpbrk(argument, "./") != nullptr || stat(argument, &info) == 0);
}

int ReportCommandLineError(const CommandLineResult& result) {
  const std::string_view letter(&result.option, 1);
  const std::string_view argument(result.argument);
  const std::string_view value = result.value != nullptr ? result.value : "";
  // Mostly a file name taken for an option: say where text comes from.
  const char* const file = LooksLikeFileName(result.argument) ? result.argument
                           : result.value != nullptr && LooksLikeFileName(result.value)
                               ? result.value
                               : nullptr;
  const std::string_view hint_file = file != nullptr ? file : "FILE";
  constexpr std::string_view kHint = "velk reads text on standard input: velk < ";
  switch (result.error) {
    case CommandLineError::FontNameTooLong:
      ReportError({"font name too long: at most 39 characters"});
      break;
    case CommandLineError::FontNameNotAName:
      ReportError({"font name is not a PostScript name: ", argument});
      break;
    case CommandLineError::NotANumber: {
      // A value glued to its letter, as in L30 P 10.
      const bool glued =
          argument.size() > 1 && std::strchr("0123456789+-.", argument[1]) != nullptr;
      if (file != nullptr && argument.size() > 1) {
        ReportError({"option ", letter, " needs a number, not \"", value, "\" (from \"", argument,
                     "\"; ", kHint, hint_file, ")"});
      } else if (file != nullptr) {
        ReportError(
            {"option ", letter, " needs a number, not \"", value, "\" (", kHint, hint_file, ")"});
      } else if (glued) {
        ReportError({"option ", letter, " needs a number, not \"", value, "\" (from \"", argument,
                     "\"; a value is an argument of its own)"});
      } else if (argument.size() > 1) {
        ReportError(
            {"option ", letter, " needs a number, not \"", value, "\" (from \"", argument, "\")"});
      } else {
        ReportError({"option ", letter, " needs a number, not \"", value, "\""});
      }
      break;
    }
    case CommandLineError::ZeroTypeSize:
      ReportError({"option ", letter, " ", value,
                   ": the type size reads as 0, and no printer can print that"});
      break;
    case CommandLineError::ZeroTabWidth:
      ReportError({"option ", letter, " ", value,
                   ": the tab width reads as 0, and no printer can print that"});
      break;
    case CommandLineError::ScaleOutOfRange:
      ReportError(
          {"option ", letter, " ", value,
           ": the scale factor is not within 0.01 to 100, of either sign, where printers print"});
      break;
    default: {
      const std::string_view needs =
          result.values_needed == 1 ? " needs a value" : " needs two values";
      if (argument.size() > 1) {
        ReportError(
            {"option ", letter, needs, " (from \"", argument, "\"; ", kHint, argument, ")"});
      } else {
        ReportError({"option ", letter, needs, " (", kHint, "FILE)"});
      }
      break;
    }
  }
  return 2;
}

}  // namespace

int main(int number_of_arguments, char** arguments) {
  PageSettings settings;
  const CommandLineResult command_line = ReadCommandLine(number_of_arguments, arguments, settings);
  if (command_line.error != CommandLineError::None) {
    return ReportCommandLineError(command_line);
  }
  if (command_line.request != CommandLineRequest::Document) {
    return WriteRequest(command_line.request);
  }
  if (InputIsOutput(STDIN_FILENO, standard_output_fd)) {
    ReportError({"input file is output file"});
    return 1;
  }
  Output out = {WriteToDescriptor, &standard_output_fd, standard_output_buffer, 0, 0};
  WriteDocumentHeader(out, settings);
  FlushOutput(out);  // the whole header before the first read
  // After the header, so that at a terminal it is the last line shown
  // while velk waits for the text.
  if (isatty(STDIN_FILENO) != 0) {
    ReportError(
        {"reading text from the terminal; end it with Ctrl-D (velk takes no file names: velk < "
         "FILE)"});
  }
  const int read_error = out.error == 0 ? TranslateInput(settings, out) : 0;
  if (out.error != 0) {
    ReportError({"write error: ", std::strerror(out.error)});
    return 1;
  }
  if (read_error != 0) {
    ReportError({"read error: ", std::strerror(read_error)});
  }
  // After the document, so that it is the last line on the screen.
  if (isatty(standard_output_fd) != 0) {
    ReportError({"PostScript for a printer or a file: velk < FILE | lp, velk < FILE > FILE.ps"});
  }
  return read_error != 0 ? 1 : 0;
}
#endif
