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
  bool judged = false;   ///< the first block decided what the file is
  iconv_t from = reinterpret_cast<iconv_t>(
      -1);              ///< -1: the text goes as it is  NOLINT(performance-no-int-to-ptr)
  std::string pending;  ///< a character that a block's end cut
};

/// Whether iconv converts from this encoding.
bool KnownEncoding(const std::string& encoding);
/// The block as UTF-8: itself where it goes as it is, else converted into
/// out; the first block decides the encoding where it is to be guessed.
std::string_view Decode(Decoder& decoder, std::string_view block, std::string& out);
/// The file's end: what was cut at it, and the converter closed.
void EndDecoder(Decoder& decoder, std::string& out);
