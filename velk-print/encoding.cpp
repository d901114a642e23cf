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

/// Whether the bytes are UTF-8, but for a character that their end cuts.
bool IsUtf8Text(std::string_view bytes) {
  // Steps from lead byte to lead byte. C0, C1 and F5 to FF start no UTF-8 character, so they get
  // length 0 and fail at once. The Latin-1 bytes E9 20 fail too: E9 asks for two more bytes, and
  // 20 is not of the form 10xxxxxx.
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = c < 0x80                 ? 1
                               : c >= 0xC2 && c <= 0xDF ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    if (length == 0) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // A block ending in E2 82 still passes, since the third byte may open the next block.
      if (i + k >= bytes.size()) return true;  // cut by the end
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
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

// Runs once per decoder, on its first block only, and leaves its verdict in decoder.from. Where
// that stays kNone, Decode hands every later block through as it is. A named encoding other than
// UTF-8 or auto skips the guessing and goes straight to iconv_open.
void Judge(Decoder& decoder, std::string_view first) {
  decoder.judged = true;
  std::string encoding = decoder.encoding;
  const bool guessing = strcasecmp(encoding.c_str(), "auto") == 0;
  if (IsUtf8(encoding) || guessing) {
    const bool utf8_text = IsUtf8Text(first);
    if (!guessing && utf8_text) return;
    const std::string guess = Guess(first);
    // A guess that iconv cannot convert from counts as none, so the text then goes through
    // unconverted.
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

}  // namespace

bool KnownEncoding(const std::string& encoding) {
  if (strcasecmp(encoding.c_str(), "auto") == 0 || IsUtf8(encoding)) return true;
  const iconv_t from = iconv_open("UTF-8", encoding.c_str());
  if (from == kNone) return false;
  iconv_close(from);
  return true;
}

// The result views either block or out, so it holds only while that one is unchanged.
std::string_view Decode(Decoder& decoder, std::string_view block, std::string& out) {
  if (!decoder.judged) Judge(decoder, block);
  if (decoder.from == kNone) return block;
  out.clear();
  // Bytes held back from the last block go first: in Shift_JIS, 82 at one block's end and A0 at
  // the next one's start convert together as one character.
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
    // iconv has moved in and in_left past what it converted, so after a full buffer (E2BIG) the
    // next round resumes there with converted empty again.
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL) {  // a character that the block's end cuts: with the next
      decoder.pending.assign(in, in_left);
      break;
    }
    out.append(kReplacement);  // EILSEQ: a byte of no character
    // Stepping over one byte keeps the loop moving; iconv would stop at the same byte again.
    ++in;
    --in_left;
  }
  return out;
}

// Appends to out without clearing it, unlike Decode. A cut character gives one U+FFFD, however
// many bytes are pending.
void EndDecoder(Decoder& decoder, std::string& out) {
  if (decoder.from == kNone) return;
  if (!decoder.pending.empty()) out.append(kReplacement);
  decoder.pending.clear();
  char converted[64];
  char* to = converted;
  std::size_t room = sizeof converted;
  (void)iconv(decoder.from, nullptr, nullptr, &to, &room);  // a stateful encoding's last shift
  out.append(converted, static_cast<std::size_t>(to - converted));
  iconv_close(decoder.from);
  // A second call then returns at once instead of closing the converter twice.
  decoder.from = kNone;
}
