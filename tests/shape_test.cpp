// SPDX-License-Identifier: MIT
// The shaping step: lines with nothing to shape go through as they are;
// a shaped line keeps the file's bytes in their order around its
// passages; blocks of any size give the same output.
#include "shape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string Shape(std::string_view text, std::size_t block, const ShapeSettings& settings = {}) {
  Shaping shaping(settings);
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += block) {
    ShapeText(shaping, text.substr(at, block), out);
  }
  EndShaping(shaping, out);
  return out;
}

/// The output without the passages this step wrote: what velk prints as text.
std::string WithoutPassages(std::string_view out) {
  std::string text;
  bool passage = false;
  for (const char c : out) {
    if (c == '\036') {
      passage = !passage;
    } else if (!passage) {
      text += c;
    }
  }
  return text;
}

TEST(Shaping, LinesWithNothingToShapeGoAsTheyAre) {
  const char* const texts[] = {
      "plain ASCII\nand a second line\n",
      "Русский текст, Ελληνικά\n",
      "日本語の表示 テスト 😀 ┌──┐ é\n",
      "a stray byte \xFF\xFE and a cut one \xD8\n",
      "no line end at the end",
      "\f\n\n\t\f",
      // a passage on the line, a control byte, and a long line: as they are
      "a passage \036 (x) show \036 with \330\250\331\216\n",
      "a control \001 byte \330\250\331\216\n",
      // two styled runs that read right to left: their order would change
      "\330\250\036) 1 0 VelkTermInk (\036 \330\252\036) 2 0 VelkTermInk (\036\n",
  };
  for (const char* text : texts) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
      EXPECT_EQ(Shape(text, block), text) << text << " in blocks of " << block;
    }
  }
  const std::string long_line = std::string(5000, 'a') + "\330\250\331\216\n";
  EXPECT_EQ(Shape(long_line, 64), long_line);
}

TEST(Shaping, ShapedLinesKeepTheFilesBytesAndDoNotDependOnBlocks) {
  const std::string text =
      "Hebrew \327\220\327\221\327\222 Arabic \330\250\331\216\330\252 123\n"
      "\330\247\331\204\330\263\331\204\330\247\331\205 (\331\206\330\265) 42\n"
      "| 1  | \340\244\260\340\244\276\340\244\256 | \327\223\327\225\327\223 |\n"
      "\t\340\244\225\340\245\215\340\244\267\340\244\277  \340\270\201\340\271\210\n"
      "plain between\n"
      // a run of a terminal's style, and the text after it, shaped whole
      "a \036) show (\036\330\250\331\216\330\252\036) 1 0 VelkTermInk (\036 "
      "\340\244\225\340\244\277 b\n"
      "\330\250\331\216";  // (the last line without its end)
  const std::string whole = Shape(text, text.size());
  EXPECT_NE(whole, text) << "nothing was shaped";
  EXPECT_NE(whole.find("VelkShape ("), std::string::npos);
  EXPECT_NE(whole.find("VelkShapeNext"), std::string::npos) << "the styled run not shaped";
  for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    EXPECT_EQ(Shape(text, block), whole) << "in blocks of " << block;
  }
  // Out of the passages, the file's bytes in the file's order, once each.
  EXPECT_EQ(WithoutPassages(whole), WithoutPassages(text));
}

TEST(Shaping, LongLinesBreakIntoPiecesThatFit) {
  std::string line;
  for (int i = 0; i < 30; ++i) line += "\330\247\331\204\330\263\331\204\330\247\331\205 ";
  line += "\n";
  ShapeSettings narrow;
  narrow.columns = 40;
  const std::string out = Shape(line, line.size(), narrow);
  EXPECT_EQ(WithoutPassages(out), line);
  std::size_t pieces = 0;
  for (std::size_t at = out.find("VelkShape"); at != std::string::npos;
       at = out.find("VelkShape", at + 1)) {
    pieces += out.compare(at, 11, "VelkShape (") == 0 ? 1 : 0;
  }
  EXPECT_GE(pieces, 5u) << "210 cells in lines of 40";
  EXPECT_EQ(Shape(line, line.size()).find("VelkShape ("),
            Shape(line, line.size()).rfind("VelkShape ("))
      << "unwrapped: one piece";
}

}  // namespace
