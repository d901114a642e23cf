// velk: prints plain text on a PostScript printer.  Reads text on standard
// input and writes one PostScript document on standard output.

#include "VELK22A.h"

#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "document.h"
#include "io.h"
#include "settings.h"

namespace {

/// Read size.  Per 100 MB of text to /dev/null, one alternating run: 16 KiB
/// 154 ms, 64 KiB 146 ms, 128 KiB 144 ms, 256 KiB 144 ms, 1 MiB 142 ms.  Flat
/// from 64 KiB on, and smaller blocks reach a pipe's reader sooner.
constexpr std::size_t kInputBlockSize = std::size_t{64} * 1024;

enum class ByteAction : std::uint8_t {
  Plain,    ///< printable, written as it is into the string literal
  Escaped,  ///< printable, written with a backslash into the string literal
  LineFeed,
  Tab,
  FormFeed,
  Switch,   ///< EmbeddedSwitch
  Dropped,  ///< every other control byte
};

/// What each byte needs outside embedded mode, and its string-literal form.
struct ByteForm {
  ByteAction action;
  std::uint8_t length;
  char text[4];
};

constexpr std::array<ByteForm, 256> MakeByteForms() {
  std::array<ByteForm, 256> forms{};
  for (unsigned n = 0; n < 256; ++n) {
    ByteForm& form = forms[n];
    if (n < 0x20) {
      form.action = n == '\n'             ? ByteAction::LineFeed
                    : n == '\t'           ? ByteAction::Tab
                    : n == '\f'           ? ByteAction::FormFeed
                    : n == EmbeddedSwitch ? ByteAction::Switch
                                          : ByteAction::Dropped;
    } else if (n == '\\' || n == '(' || n == ')') {
      form = {ByteAction::Escaped, 2, {'\\', static_cast<char>(n), 0, 0}};
    } else if (n >= 0x7F) {  // \%03o
      form = {ByteAction::Escaped,
              4,
              {'\\', static_cast<char>('0' + (n >> 6)), static_cast<char>('0' + ((n >> 3) & 7)),
               static_cast<char>('0' + (n & 7))}};
    } else {
      form = {ByteAction::Plain, 1, {static_cast<char>(n), 0, 0, 0}};
    }
  }
  return forms;
}

constexpr std::array<ByteForm, 256> kByteForms = MakeByteForms();

// Where the run of plain printable bytes that starts at p ends.
const unsigned char* PlainRunEnd(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
  // Sixteen bytes a step: a mask of the bytes that are not plain, whose
  // lowest set bit is the first of them.  As a signed byte, b + 1 is above
  // 32 exactly for 0x20 to 0x7E; b | 1 is ')' exactly for both parentheses.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i above_space = _mm_set1_epi8(0x21);
  const __m128i parenthesis = _mm_set1_epi8(')');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i care =
        _mm_or_si128(_mm_cmplt_epi8(_mm_add_epi8(bytes, one), above_space),
                     _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, one), parenthesis),
                                  _mm_cmpeq_epi8(bytes, backslash)));
    const int mask = _mm_movemask_epi8(care);
    if (mask != 0) {
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
  while (p != end && kByteForms[*p].action == ByteAction::Plain) {
    ++p;
  }
  return p;
}

std::string_view Bytes(const unsigned char* first, const unsigned char* last) {
  return {reinterpret_cast<const char*>(first), static_cast<std::size_t>(last - first)};
}

// Copies a run of printable bytes into the open string literal, opening one
// first if none is; returns where the run ends.
const unsigned char* TranslateText(LoopState& state, const unsigned char* p,
                                   const unsigned char* end, Output& out) {
  if (state.characters_in_line == 0) {
    PutText(out, kOpenString);
  }
  const unsigned char* const first = p;
  const unsigned char* start = p;
  for (;;) {
    p = PlainRunEnd(p, end);
    PutText(out, Bytes(start, p));
    if (p == end || kByteForms[*p].action != ByteAction::Escaped) {
      break;
    }
    const ByteForm& form = kByteForms[*p];
    for (std::uint8_t i = 0; i < form.length; ++i) {
      PutChar(out, form.text[i]);  // two or four characters: cheaper than a copy
    }
    start = ++p;
  }
  state.characters_in_line += static_cast<std::uint64_t>(p - first);
  return p;
}

}  // namespace

void TranslateBlock(LoopState& state, const PageSettings& settings, const unsigned char* input,
                    std::size_t size, Output& out) {
  const unsigned char* p = input;
  const unsigned char* const end = input + size;
  while (p != end) {
    if (state.escapeflag) {
      // Everything up to the next switch is copied as it is.
      const void* found = std::memchr(p, EmbeddedSwitch, static_cast<std::size_t>(end - p));
      const unsigned char* stop = found != nullptr ? static_cast<const unsigned char*>(found) : end;
      PutText(out, Bytes(p, stop));
      p = stop;
      if (p != end) {
        state.escapeflag = false;
        ++p;
      }
      continue;
    }
    const unsigned char n = *p;
    switch (kByteForms[n].action) {
      case ByteAction::Plain:
      case ByteAction::Escaped: p = TranslateText(state, p, end, out); continue;
      case ByteAction::LineFeed:
        PutLine(out, state.characters_in_line != 0 ? kShowNewline : kNewline);
        state.characters_in_line = 0;
        break;
      case ByteAction::Tab:
        PutText(out, state.characters_in_line != 0 ? kShowTab : kTab);
        state.characters_in_line = 0;
        break;
      case ByteAction::FormFeed:
        if (state.characters_in_line != 0) {
          PutLine(out, kShow);
        }
        PutLine(out, kNextPage);
        WritePageSetup(out, settings, PageSetupPlacement::AtFormFeed);
        PutLine(out, kNewPageStart);
        state.characters_in_line = 0;
        break;
      case ByteAction::Switch: state.escapeflag = true; break;
      case ByteAction::Dropped: break;
    }
    ++p;
  }
}

void EndDocument(const LoopState& state, Output& out) {
  if (state.characters_in_line != 0) {
    PutLine(out, kShow);
  }
  PutLine(out, kDocumentEnd);
}

int TranslateInput(const PageSettings& settings, Output& out) {
  static unsigned char input[kInputBlockSize];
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
namespace {

Output standard_output;  // large: kept out of the stack
int standard_output_fd = STDOUT_FILENO;

int ReportCommandLineError(const CommandLineResult& result) {
  if (result.error == CommandLineError::FontNameTooLong) {
    ReportError({"font name too long: at most 39 characters"});
  } else {
    const std::string_view letter(&result.option, 1);
    ReportError(
        {"option ", letter, result.values_needed == 1 ? " needs a value" : " needs two values"});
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
  Output& out = standard_output;
  out.sink = WriteToDescriptor;
  out.context = &standard_output_fd;
  WriteDocumentHeader(out, settings);
  FlushOutput(out);  // the whole header before the first read
  const int read_error = out.error == 0 ? TranslateInput(settings, out) : 0;
  if (out.error != 0) {
    ReportError({"write error: ", std::strerror(out.error)});
    return 1;
  }
  if (read_error != 0) {
    ReportError({"read error: ", std::strerror(read_error)});
    return 1;
  }
  return 0;
}
#endif
