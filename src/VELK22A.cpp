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

/// Input is looked at this many bytes at a time, a bit for each byte in a
/// mask.  Per 8 MB of text in memory, medians of three alternating runs:
/// 16 bytes 1.23 GB/s, 32 bytes 1.48 GB/s, 64 bytes 1.80 GB/s.  Fewer windows
/// end in the middle of a line.
constexpr std::size_t kWindow = 64;

/// Room for the longest form of a byte: a line feed after an open literal.
constexpr std::size_t kFormReach = 16;

/// Room for a window's output: no byte writes more than kFormReach bytes,
/// with the "(" before it, and a copy reaches kWindow bytes past its start.
constexpr std::size_t kWindowRoom = kWindow * kFormReach + kWindow;

enum class ByteAction : std::uint8_t {
  Plain,  ///< printable, written as it is into the string literal
  Form,   ///< every other byte but the two below: written from its form
  FormFeed,
  Switch,  ///< EmbeddedSwitch
};

/// What each byte writes outside embedded mode, with no literal open (text[0])
/// and with one open (text[1]), and what it does to characters_in_line.
struct ByteForm {
  ByteAction action;
  std::uint8_t length[2];
  std::uint8_t characters;   ///< added to the open literal: 1 or 0
  std::uint64_t keep;        ///< all ones, or 0 where the byte closes the literal
  char text[2][kFormReach];  ///< padded with zeros, so that it is copied in one step
};

constexpr void SetText(ByteForm& form, bool open, std::string_view first,
                       std::string_view second = {}) {
  std::size_t length = 0;
  for (const std::string_view part : {first, second}) {
    for (const char c : part) {
      form.text[open][length++] = c;
    }
  }
  form.length[open] = static_cast<std::uint8_t>(length);
}

constexpr std::array<ByteForm, 256> MakeByteForms() {
  std::array<ByteForm, 256> forms{};
  for (unsigned n = 0; n < 256; ++n) {
    ByteForm& form = forms[n];
    form.keep = ~std::uint64_t{0};
    char literal[4] = {static_cast<char>(n)};  // \%03o from 0x7F on
    std::size_t literal_length = 1;
    if (n == '\\' || n == '(' || n == ')') {
      literal[0] = '\\';
      literal[1] = static_cast<char>(n);
      literal_length = 2;
    } else if (n >= 0x7F) {
      literal[0] = '\\';
      literal[1] = static_cast<char>('0' + (n >> 6));
      literal[2] = static_cast<char>('0' + ((n >> 3) & 7));
      literal[3] = static_cast<char>('0' + (n & 7));
      literal_length = 4;
    }
    form.action = ByteAction::Form;  // other control bytes: an empty form, no trace
    if (n >= 0x20) {
      form.action = literal_length == 1 ? ByteAction::Plain : ByteAction::Form;
      form.characters = 1;
      SetText(form, false, kOpenString, {literal, literal_length});
      SetText(form, true, {literal, literal_length});
    } else if (n == '\n') {
      form.keep = 0;
      SetText(form, false, kNewline, "\n");
      SetText(form, true, kShowNewline, "\n");
    } else if (n == '\t') {
      form.keep = 0;
      SetText(form, false, kTab);
      SetText(form, true, kShowTab);
    } else if (n == '\f') {
      form.action = ByteAction::FormFeed;
    } else if (n == EmbeddedSwitch) {
      form.action = ByteAction::Switch;
    }
  }
  return forms;
}

constexpr std::array<ByteForm, 256> kByteForms = MakeByteForms();

/// kOpenString, padded like the forms.
constexpr std::array<char, kFormReach> kOpenStringForm = {kOpenString[0]};

// A mask of the bytes at p to p + kWindow - 1 that are not plain: bit i for p[i].
std::uint64_t NotPlainBytes(const unsigned char* p) {
  std::uint64_t mask = 0;
#ifdef __SSE2__
  // As a signed byte, b + 1 is above 32 exactly for 0x20 to 0x7E; b | 1 is ')'
  // exactly for both parentheses.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i above_space = _mm_set1_epi8(0x21);
  const __m128i parenthesis = _mm_set1_epi8(')');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (std::size_t i = 0; i < kWindow; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i care =
        _mm_or_si128(_mm_cmplt_epi8(_mm_add_epi8(bytes, one), above_space),
                     _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, one), parenthesis),
                                  _mm_cmpeq_epi8(bytes, backslash)));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(care))} << i;
  }
#else
  for (std::size_t i = 0; i < kWindow; ++i) {
    mask |= std::uint64_t{kByteForms[p[i]].action != ByteAction::Plain} << i;
  }
#endif
  return mask;
}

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
    if (state.characters_in_line + form.characters > kLiteralLimit) {
      PutLine(out, kShow);  // the line goes on in a new literal
      state.characters_in_line = 0;
    }
    MakeRoom(out, kFormReach);
    PutForm(state, form, out);
  }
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
// or a switch.
const unsigned char* TranslateWindows(LoopState& state, const PageSettings& settings,
                                      const unsigned char* p, const unsigned char* end,
                                      Output& out) {
  // Copies that never leave this function, so that they stay in registers.
  LoopState line = state;
  Output window_out = out;
  for (; static_cast<std::size_t>(end - p) >= 2 * kWindow && WindowFits(line); p += kWindow) {
    MakeRoom(window_out, kWindowRoom);
    std::uint64_t not_plain = NotPlainBytes(p);
    std::size_t at = 0;
    for (;;) {
      const std::size_t next =
          not_plain != 0 ? static_cast<std::size_t>(__builtin_ctzll(not_plain)) : kWindow;
      // "(" where the run opens a literal, without a branch: whether it does
      // depends on the byte before, which no branch has looked at.
      PutPaddedText<kFormReach>(window_out, kOpenStringForm.data(),
                                line.characters_in_line == 0 && next != at);
      PutPaddedText<kWindow>(window_out, reinterpret_cast<const char*>(p + at), next - at);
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
      if (stop != p) {
        state.passage_line_open = stop[-1] != '\n';
      }
      PutText(out, Bytes(p, stop));
      p = stop;
      if (p != end) {
        state.escapeflag = false;
        EndPassage(state, out);
        ++p;
      }
    } else if (static_cast<std::size_t>(end - p) >= 2 * kWindow && WindowFits(state)) {
      p = TranslateWindows(state, settings, p, end, out);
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

char standard_output_buffer[kOutputBufferSize];  // large: kept out of the stack
int standard_output_fd = STDOUT_FILENO;

int ReportCommandLineError(const CommandLineResult& result) {
  const std::string_view argument(result.argument);
  switch (result.error) {
    case CommandLineError::FontNameTooLong:
      ReportError({"font name too long: at most 39 characters"});
      break;
    case CommandLineError::FontNameNotAName:
      ReportError({"font name is not a PostScript name: ", argument});
      break;
    default: {
      // Mostly a file name taken for an option: say where text comes from.
      const std::string_view letter(&result.option, 1);
      const std::string_view needs =
          result.values_needed == 1 ? " needs a value" : " needs two values";
      if (argument.size() > 1) {
        ReportError({"option ", letter, needs, " (from \"", argument,
                     "\"; velk reads text on standard input: velk < ", argument, ")"});
      } else {
        ReportError(
            {"option ", letter, needs, " (velk reads text on standard input: velk < FILE)"});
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
  if (InputIsOutput(STDIN_FILENO, standard_output_fd)) {
    ReportError({"input file is output file"});
    return 1;
  }
  if (isatty(STDIN_FILENO) != 0) {
    ReportError(
        {"reading text from the terminal; end it with Ctrl-D (velk takes no file names: velk < "
         "FILE)"});
  }
  Output out = {WriteToDescriptor, &standard_output_fd, standard_output_buffer, 0, 0};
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
