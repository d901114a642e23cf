// SPDX-License-Identifier: MIT
// The encoding step: a file's text to UTF-8, through iconv, before the
// terminal step.  A file that says nothing of its encoding and is not
// UTF-8 gets its encoding guessed by uchardet (Debian's libuchardet), and
// the guess is told on stderr.
#pragma once
#include <iconv.h>

#include <string>
#include <string_view>

struct Decoder {
  std::string encoding;  ///< as asked: utf-8 (guessed where it is not), auto, or iconv's name
  std::string name;      ///< the file's, for the message
  bool quiet = false;    ///< say nothing (the count of pages reads the files first)
  bool judged = false;   ///< its first bytes decided what the file is
  std::string sample;    ///< the first bytes, held until they are enough to decide
  iconv_t from = reinterpret_cast<iconv_t>(
      -1);              ///< -1: the text goes as it is  NOLINT(performance-no-int-to-ptr)
  std::string pending;  ///< a character that a block's end cut
};

/// Whether iconv converts from this encoding.
bool KnownEncoding(const std::string& encoding);
/// The block as UTF-8: itself where it goes as it is, else converted into
/// out.  Where the encoding is to be guessed, the first 64 KB (or the whole
/// file, if smaller) decide it, however the blocks cut them: until then
/// the block waits, and nothing comes out.
std::string_view Decode(Decoder& decoder, std::string_view block, std::string& out);
/// The file's end: what waited for it (into out), and the converter closed.
void EndDecoder(Decoder& decoder, std::string& out);
