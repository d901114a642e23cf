// SPDX-License-Identifier: MIT
// The text's translation into velk's input (text.h).
#include "text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "children.h"
#include "encoding.h"
#include "find_bytes.h"
#include "header_passage.h"
#include "highlight.h"
#include "output.h"
#include "pages.h"
#include "prologue_folder.h"
#include "run.h"
#include "shape.h"
#include "terminal.h"

namespace {

// The passages that velk-print writes among the files' text.
constexpr std::string_view kRestartPassage = "\036VelkPagesRestart\036";
constexpr const char* kLineNumberPassage = "\036%ld VelkLineNumber\036";
constexpr const char* kTotalPassage = "\036%ld VelkHeaderPages\036";
// A blank page (no header, printed though --pages leaves out the pages
// after a file's), ended by the form feed after it.
constexpr std::string_view kBlankPage =
    "\036globaldict /VelkHeaderBlank true put globaldict /VelkUpBlank true put\n"
    "globaldict /VelkPagesShown known { globaldict /VelkPagesShown true put initclip } if\036\f";
// (the first reading: the pages of the file before)
constexpr std::string_view kCountPassage = "\036globaldict /VelkHeaderNumber get 1 sub =\036";
constexpr std::string_view kStandardInputName = "(standard input)";

constexpr std::size_t kFeedBlock = std::size_t{64} * 1024;

/// The state of one file's text as it goes to velk.
struct Text {
  bool line_start = true;       ///< at the start of a line (a form feed aside)
  bool held_newline = false;    ///< a line end not yet written
  bool held_form_feed = false;  ///< a form feed not yet written
  bool in_passage = false;      ///< inside a passage
  long line = 0;                ///< lines numbered so far
  std::string held_blanks;      ///< spaces and tabs not yet written: a line's end drops them
};

/// Whether a byte is a blank, which takes no cell at a line's end.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

/// The blank pages after a file that fill its last sheet and, printed on
/// two sides, its back, so that the next file starts on a front side; 0
/// where its pages are not known (or one side is printed).
long BlankPages(const Options& options, long pages) {
  if ((options.sides != Sides::Long && options.sides != Sides::Short) || pages <= 0) return 0;
  const long printed = PrintedPages(options.pages, pages);
  if (printed == 0) return 0;
  const long sheets = (printed + options.up - 1) / options.up;
  return (options.up - printed % options.up) % options.up + (sheets % 2 == 1 ? options.up : 0);
}

/// Whether a file ends with a line end (one that cannot be read from the
/// end, such as a pipe: true).
bool EndsLine(int fd) {
  struct stat info = {};
  char last = '\n';
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      pread(fd, &last, 1, info.st_size - 1) != 1) {
    last = '\n';
  }
  return last == '\n';
}

/// One block of a file's text, as the terminal step made it velk's input,
/// to velk: each line's number before its first byte that is no form feed
/// (so that it stands on the line's page); line ends and form feeds held
/// back until the next byte, a line end dropped before a form feed and
/// both at the file's end, which end the line and the page too (a line end
/// at the foot of a full page starts a page, and the form feed after it
/// would start another, empty one); passages copied whole.
void FeedText(const Options& options, std::string_view block, Text& text, Feed& feed) {
  std::size_t from = 0;  // where the bytes not yet written begin
  // The bytes up to end: blanks before a line's end dropped (at the right
  // limit they would wrap the line, to print nothing), those at the
  // block's end held until what follows them tells.
  const auto put_held_blanks = [&] {
    feed.Put(text.held_blanks);
    text.held_blanks.clear();
  };
  const auto write_to = [&](std::size_t end, bool line_end = false) {
    std::size_t text_end = end;
    if (!text.in_passage) {
      while (text_end > from && IsBlank(block[text_end - 1])) --text_end;
    }
    if (text_end > from) put_held_blanks();
    feed.Put(block.substr(from, text_end - from));
    if (line_end) {
      text.held_blanks.clear();
    } else {
      text.held_blanks.append(block.substr(text_end, end - text_end));
    }
    from = end;
  };
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = block[i];
    if (text.held_newline) {
      if (c != '\f') feed.Put("\n");
      text.held_newline = false;
    }
    if (text.held_form_feed) {
      feed.Put("\f");
      text.held_form_feed = false;
    }
    if (text.in_passage) {
      const std::size_t end = block.find('\036', i);
      text.in_passage = end == std::string_view::npos;
      i = text.in_passage ? block.size() : end;
      continue;
    }
    if (options.line_numbers && text.line_start && c != '\f') {
      write_to(i);
      char number[64];
      (void)std::snprintf(number, sizeof number, kLineNumberPassage, ++text.line);
      feed.Put(number);
      text.line_start = false;
    }
    if (c == '\036') {
      write_to(i);
      put_held_blanks();  // (blanks before a passage are no line's end)
      text.in_passage = true;
    } else if (c == '\n' || c == '\f') {
      write_to(i, true);
      from = i + 1;
      (c == '\n' ? text.held_newline : text.held_form_feed) = true;
      if (c == '\n') text.line_start = true;
    } else {
      i = FindAny<'\n', '\f', '\036'>(block, i + 1) - 1;  // the bytes up to the next go as they are
    }
  }
  write_to(block.size());
}

}  // namespace

void Feed::Put(std::string_view bytes) {
  if (count != nullptr) CountText(*count, bytes);
  buffer.append(bytes);
  if (buffer.size() >= kFeedBlock) Flush();
}

void Feed::Flush() {
  if (!failed && !WriteAll(fd, buffer)) {
    failed = true;
    error = errno;
  }
  buffer.clear();
}

long PrintedPages(const std::vector<long>& pairs, long pages) {
  if (pairs.empty()) return pages;
  long printed = 0;
  for (long page = 1; page <= pages; ++page) {
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      if (pairs[i] <= page && page <= pairs[i + 1]) {
        ++printed;
        break;
      }
    }
  }
  return printed;
}

std::string ShownName(const Options& options, const std::string& file) {
  return options.named            ? options.header_text
         : !options.title.empty() ? options.title
         : file == "-"            ? std::string(kStandardInputName)
                                  : file;
}

bool OpenInputs(const Options& options, bool stdin_closed, std::vector<Input>& inputs,
                bool& all_read) {
  struct stat output_info = {};
  const bool output_is_file =
      options.output == "-"
          ? fstat(1, &output_info) == 0 && S_ISREG(output_info.st_mode)
          : !options.output.empty() && stat(options.output.c_str(), &output_info) == 0;
  for (const std::string& name : options.files) {
    // (a FIFO waits for its writer, within the time limit)
    const int fd = name == "-" ? 0 : OpenWithin(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info = {};
    int error = fd < 0 ? errno : name == "-" && stdin_closed ? EBADF : 0;
    if (error == 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      error = EISDIR;  // it would print a page with its name and nothing else
      if (fd != 0) close(fd);
    }
    if (error == EINTR) return false;  // a signal ends the job
    if (error != 0) {
      Say("velk-print: %s: %s\n", name == "-" ? "standard input" : name.c_str(),
          error == ETIME ? "no writer came in the time limit (VELK_PRINT_TIMEOUT)"
                         : std::strerror(error));
      all_read = false;
      continue;
    }
    if (output_is_file && info.st_dev == output_info.st_dev && info.st_ino == output_info.st_ino) {
      Say("velk-print: %s: input file is output file\n",
          name == "-" ? "standard input" : name.c_str());
      return false;
    }
    Input input{name, fd};
    input.when = name != "-" ? info.st_mtime : time(nullptr);
    inputs.push_back(input);
  }
  return true;
}

namespace {

/// The spool: each file's text as velk reads it, where the header needs
/// its pages before it prints (a file of its own, unlinked: nothing is
/// left of it however the job ends).
int spool = -1;

ShapeSettings ShapeSettingsFor(const Options& options, long columns) {
  ShapeSettings settings;
  settings.direction = options.direction;
  settings.columns = options.wrap == Wrap::Off ? 0 : columns;
  settings.words = options.wrap == Wrap::Word;
  settings.tab = options.tab;
  settings.language = options.language.empty() ? LocaleLanguage() : options.language;
  return settings;
}

std::string Themes() {
  char found[4096];
  FindPrologueFolder(found);
  return found;  // highlight's themes of velk-print's own
}

/// One file's text to velk's input, each step once: through the lexer
/// where it is source code, to UTF-8, through the terminal step, shaped,
/// and the line numbers (FeedText).  False where it could not be read to
/// its end (said); feed.stopped where the job is to end.
bool FeedFileText(const Options& options, Shaping& shaping, const std::string& themes,
                  const Input& input, Feed& feed) {
  bool all_read = true;
  Text text;
  TerminalText terminal;
  terminal.utf8 = !IsLatin1(options.encoding);
  terminal.passages = options.passages;
  terminal.raw = options.raw;
  terminal.tab = options.tab;
  Decoder decoder;
  decoder.encoding = terminal.utf8 ? options.encoding : "utf-8";
  decoder.name = input.name == "-" ? "standard input" : input.name;
  decoder.judged = !terminal.utf8;  // Latin-1: the latin1 prologue prints it
  std::string decoded;
  std::string translated;
  std::string shaped;
  char block[kFeedBlock];
  // The text, to UTF-8, then through the terminal step: its lines of text
  // alone as they are.
  // Then the lines that need it shaped.
  const auto feed_text = [&](std::string_view lines) {
    if (!terminal.utf8) return FeedText(options, lines, text, feed);
    shaped.clear();
    ShapeText(shaping, lines, shaped);
    FeedText(options, shaped, text, feed);
  };
  const auto take = [&](std::string_view part) {
    part = Decode(decoder, part, decoded);
    translated.clear();
    const std::size_t quiet = QuietLines(terminal, part, translated);
    feed_text(translated);  // (what the screen held before them)
    feed_text(part.substr(0, quiet));
    translated.clear();
    TranslateTerminal(terminal, part.substr(quiet), translated);
    feed_text(translated);
  };
  // Source code through highlight, whose output is the text; where it
  // printed nothing and failed (a language it does not know), the file
  // plain.  highlight ends its output with a line end that a file without
  // one lacks (after a form feed, a page more): the last waits for the end.
  Child lexer;
  const int lexed = StartHighlight(options.highlighting, input.name, input.fd, themes, lexer);
  const bool ends_line = lexed >= 0 && EndsLine(input.fd);
  int source = lexed >= 0 ? lexed : input.fd;
  std::size_t from_lexer = 0;
  bool held_end = false;
  ssize_t got = 0;
  while (!feed.failed) {
    // (a lexer that stops writing is a wait with a limit; a file, or a
    // pipe of the user's, gives what it has when it has it)
    got = source == lexed ? ReadWithin(source, block, sizeof block)
                          : read(source, block, sizeof block);
    if (got < 0 && errno == EINTR && StopSignal() == 0) continue;
    if (got < 0 && errno == ETIME) {
      Say("velk-print: %s gave nothing for %u seconds (VELK_PRINT_TIMEOUT): the job is stopped\n",
          lexer.name.c_str(), TimeLimit());
      feed.stopped = true;
      return false;
    }
    std::string_view part(block, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (source == lexed && got > 0) {
      from_lexer += part.size();
      if (held_end) take("\n");
      held_end = part.back() == '\n';
      if (held_end) part.remove_suffix(1);
    } else if (source == lexed) {
      close(lexed);
      const bool lexer_ok = Finish(lexer, true);
      source = input.fd;
      if (StopSignal() != 0) return false;
      if (!lexer_ok && errno == ETIME) {
        Say("velk-print: highlight did not end within %u seconds of its output's end "
            "(VELK_PRINT_TIMEOUT): the job is stopped\n",
            TimeLimit());
        feed.stopped = true;
        return false;
      }
      // Where it printed nothing and failed (a language it does not
      // know), the file plain, from its start; where it crashed, or
      // failed after it printed, the job tells so in its status.
      const bool plain = from_lexer == 0 && input.name != "-";
      if (!lexer_ok && (lexer.signal != 0 || !plain)) {
        Say("velk-print: %s: highlight %s: %s\n", input.name.c_str(), HowEnded(lexer).c_str(),
            plain ? "printed plain" : "printed as far as it read");
        all_read = false;
      }
      if (!lexer_ok && plain) {
        (void)lseek(input.fd, 0, SEEK_SET);
        continue;
      }
      if (held_end && ends_line) take("\n");
      got = 0;
    }
    if (got <= 0) break;
    take(part);
  }
  translated.clear();
  decoded.clear();
  EndDecoder(decoder, decoded);
  TranslateTerminal(terminal, decoded, translated);
  EndTerminal(terminal, translated);
  feed_text(translated);
  shaped.clear();
  EndShaping(shaping, shaped);
  FeedText(options, shaped, text, feed);
  if (got < 0 && StopSignal() != 0) return false;
  if (got < 0) {
    Say("velk-print: %s: %s\n", input.name.c_str(), std::strerror(errno));
    all_read = false;
  }
  if (text.in_passage) {
    Say("velk-print: %s: a passage (0x1E) is left open; it ends with the file\n",
        input.name.c_str());
    feed.Put("\036");
  }
  if (input.fd != 0) close(input.fd);
  return all_read;
}

/// A spooled file's text to velk.
bool CopySpool(const Input& input, Feed& feed) {
  char block[kFeedBlock];
  for (off_t at = input.spool_from; at < input.spool_to && !feed.failed;) {
    const ssize_t got =
        pread(spool, block,
              static_cast<std::size_t>(std::min<off_t>(input.spool_to - at, sizeof block)), at);
    if (got < 0 && errno == EINTR && StopSignal() == 0) continue;
    if (got <= 0) {
      Say("velk-print: the spool: %s\n", got < 0 ? std::strerror(errno) : "cut short");
      return false;
    }
    feed.Put(std::string_view(block, static_cast<std::size_t>(got)));
    at += got;
  }
  return true;
}

}  // namespace

bool SpoolFiles(const Options& options, long columns, const PageRules& rules,
                std::vector<Input>& inputs, bool& all_read) {
  const std::string folder = MakeFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/spool";
  spool = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int error = errno;
  (void)unlink(path.c_str());
  RemoveFolder(folder);
  if (spool < 0) {
    Say("velk-print: %s: %s\n", path.c_str(), std::strerror(error));
    return false;
  }
  Shaping shaping(ShapeSettingsFor(options, columns));  // (its glyphs are the document's)
  const std::string themes = Themes();
  off_t at = 0;
  for (Input& input : inputs) {
    PageCount count;
    count.rules = rules;
    Feed feed{spool, {}};
    feed.count = &count;
    all_read = FeedFileText(options, shaping, themes, input, feed) && all_read;
    feed.count = nullptr;
    feed.Flush();
    if (feed.stopped || StopSignal() != 0) return false;
    if (feed.failed) {
      Say("velk-print: the spool: %s\n", std::strerror(feed.error));
      return false;
    }
    input.spool_from = at;
    at = lseek(spool, 0, SEEK_CUR);
    input.spool_to = at;
    input.pages = CountedPages(count);
  }
  return true;
}

bool FeedFiles(const Options& options, long columns, const std::vector<Input>& inputs,
               bool counting, Feed& feed) {
  bool all_read = true;
  std::unique_ptr<Shaping> shaping;  // (for files not spooled; its glyphs are the document's)
  const std::string themes = Themes();
  bool page_break = false;  // after the first file
  long blanks = 0;          // after the file before
  for (const Input& input : inputs) {
    if (counting && (input.spool_from < 0 || input.pages > 0)) continue;
    if (page_break) feed.Put("\f");
    for (; !counting && blanks > 0; --blanks) feed.Put(kBlankPage);
    blanks = BlankPages(options, input.pages);
    if (counting && page_break) feed.Put(kCountPassage);
    if (options.header) {
      feed.Put(HeaderPassage(ShownName(options, input.name), input.when));
      if (input.pages > 0) {
        char total[64];
        (void)std::snprintf(total, sizeof total, kTotalPassage, input.pages);
        feed.Put(total);
      }
    }
    if (!options.pages.empty()) feed.Put(kRestartPassage);
    if (input.spool_from >= 0) {
      if (!CopySpool(input, feed)) return false;
    } else {
      if (!shaping) shaping = std::make_unique<Shaping>(ShapeSettingsFor(options, columns));
      all_read = FeedFileText(options, *shaping, themes, input, feed) && all_read;
      if (feed.stopped || StopSignal() != 0) return false;
    }
    page_break = true;
  }
  return all_read;
}
