// SPDX-License-Identifier: MIT
// The encoding step (encoding.h).
#include "encoding.h"

#include <strings.h>
#include <uchardet.h>

#include <cerrno>
#include <cstdio>

#include "options.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD, for a byte of no character
// iconv_open's "none" ((iconv_t)-1, as its manual gives it)
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// What decides a guess: the first bytes of a file, as many from a pipe as
// from the file itself (a guess from a first read alone followed the
// writer's timing).
constexpr std::size_t kGuessBytes = std::size_t{64} * 1024;

/// The bytes' characters of more than one byte, and their bytes of no
/// UTF-8 character (a character that their end cuts is neither).
struct Utf8Count {
  std::size_t characters = 0;
  std::size_t stray = 0;
};
Utf8Count CountUtf8(std::string_view bytes) {
  Utf8Count count;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    std::size_t k = 1;
    while (k < length && i + k < bytes.size() &&
           (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80) {
      ++k;
    }
    if (length > 0 && k == length) {
      ++count.characters;
    } else if (length == 0 || i + k < bytes.size()) {
      ++count.stray;  // (a lead byte without its continuation, or none)
      k = 1;
    }
    i += k;
  }
  return count;
}

/// uchardet's guess for the bytes; empty where it has none.
std::string Guess(std::string_view bytes) {
  uchardet_t detector = uchardet_new();
  std::string guess;
  if (detector != nullptr) {
    if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
      uchardet_data_end(detector);
      // Copied into the string before uchardet_delete, as the returned name belongs to the
      // detector.
      guess = uchardet_get_charset(detector);
    }
    uchardet_delete(detector);
  }
  return guess;
}

void Judge(Decoder& decoder, std::string_view first) {
  decoder.judged = true;
  std::string encoding = decoder.encoding;
  const bool guessing = strcasecmp(encoding.c_str(), "auto") == 0;
  if (IsUtf8(encoding) || guessing) {
    const Utf8Count count = CountUtf8(first);
    const bool utf8_text = count.stray == 0;
    if (!guessing && utf8_text) return;
    if (count.stray > 0 && count.characters >= count.stray) {
      // UTF-8 but for a few stray bytes (a © in Latin-1 before an é in
      // UTF-8): UTF-8, the stray bytes as Windows-1252, as velk prints them
      if (!decoder.quiet) {
        (void)std::fprintf(stderr,
                           "velk-print: %s: read as UTF-8; its bytes of no character print as "
                           "Windows-1252\n",
                           decoder.name.c_str());
      }
      return;
    }
    const std::string guess = Guess(first);
    const bool plain = guess.empty() || strcasecmp(guess.c_str(), "ASCII") == 0 || IsUtf8(guess) ||
                       !KnownEncoding(guess);
    if (!decoder.quiet) {
      if (!plain) {
        (void)std::fprintf(stderr, "velk-print: %s: read as %s (a guess; --encoding names it)\n",
                           decoder.name.c_str(), guess.c_str());
      } else if (!utf8_text) {
        (void)std::fprintf(stderr,
                           "velk-print: %s: not UTF-8, and no encoding found: bytes of no "
                           "character print as Windows-1252\n",
                           decoder.name.c_str());
      } else if (guessing) {
        (void)std::fprintf(stderr, "velk-print: %s: read as UTF-8 (a guess)\n",
                           decoder.name.c_str());
      }
    }
    if (plain) return;
    encoding = guess;
  }
  decoder.from = iconv_open("UTF-8", encoding.c_str());
}

/// The block converted to UTF-8 into out, a character that its end cuts
/// kept for the next.
std::string_view Convert(Decoder& decoder, std::string_view block, std::string& out) {
  out.clear();
  std::string bytes = decoder.pending;
  bytes.append(block);
  decoder.pending.clear();
  char* in = bytes.data();
  std::size_t in_left = bytes.size();
  char converted[16384];
  while (in_left > 0) {
    char* to = converted;
    std::size_t room = sizeof converted;
    const std::size_t done = iconv(decoder.from, &in, &in_left, &to, &room);
    out.append(converted, static_cast<std::size_t>(to - converted));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) {  // a character that the block's end cuts: with the next
      decoder.pending.assign(in, in_left);
      break;
    }
    out.append(kReplacement);  // EILSEQ: a byte of no character
    ++in;
    --in_left;
  }
  return out;
}

}  // namespace

bool KnownEncoding(const std::string& encoding) {
  if (strcasecmp(encoding.c_str(), "auto") == 0 || IsUtf8(encoding)) return true;
  const iconv_t from = iconv_open("UTF-8", encoding.c_str());
  if (from == kNone) return false;
  iconv_close(from);
  return true;
}

std::string_view Decode(Decoder& decoder, std::string_view block, std::string& out) {
  out.clear();
  if (!decoder.judged) {
    const bool to_guess =
        IsUtf8(decoder.encoding) || strcasecmp(decoder.encoding.c_str(), "auto") == 0;
    if (to_guess && decoder.sample.size() + block.size() < kGuessBytes) {
      decoder.sample.append(block);
      return {};
    }
    decoder.sample.append(block);
    Judge(decoder, decoder.sample);
    std::string first;
    first.swap(decoder.sample);
    if (decoder.from != kNone) return Convert(decoder, first, out);
    out.swap(first);
    return out;
  }
  return decoder.from == kNone ? block : Convert(decoder, block, out);
}

void EndDecoder(Decoder& decoder, std::string& out) {
  if (!decoder.judged) {  // a file smaller than a guess takes
    std::string first;
    first.swap(decoder.sample);
    Judge(decoder, first);
    std::string converted;
    out.append(decoder.from == kNone ? std::string_view(first)
                                     : Convert(decoder, first, converted));
  }
  if (decoder.from == kNone) return;
  if (!decoder.pending.empty()) out.append(kReplacement);
  decoder.pending.clear();
  char converted[64];
  char* to = converted;
  std::size_t room = sizeof converted;
  (void)iconv(decoder.from, nullptr, nullptr, &to, &room);  // a stateful encoding's last shift
  out.append(converted, static_cast<std::size_t>(to - converted));
  iconv_close(decoder.from);
  decoder.from = kNone;
}
