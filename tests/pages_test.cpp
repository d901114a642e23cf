// SPDX-License-Identifier: MIT
// The page count: the same pages from any split of velk's input into
// blocks, and the rules that the fuzzer finds hardest to hit.
#include "pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

PageRules Rules(bool words = false) {
  PageRules rules;
  rules.rows = 3;
  rules.limit = 10.5;
  rules.tab = 4;
  rules.wrap = true;
  rules.words = words;
  std::ifstream prologue(VELK_SOURCE_PROLOGUES "/utf8");
  std::stringstream text;
  text << prologue.rdbuf();
  EXPECT_TRUE(ReadCellTable(text.str(), rules.cells));
  return rules;
}

long Pages(const PageRules& rules, const std::string& text, std::size_t block) {
  PageCount count;
  count.rules = rules;
  for (std::size_t at = 0; at < text.size(); at += block) {
    CountText(count, std::string_view(text).substr(at, block));
  }
  return CountedPages(count);
}

TEST(PageCount, AnySplitOfTheInput) {
  const std::string text =
      "plain line\na \036) show (\036line longer than ten cells\n\t\t12\n"
      "\346\227\245\346\234\254\350\252\236\346\227\245\346\234\254\350\252\236 x\n"
      "\f\0361 VelkLineNumber\036shaped\036) 12 0 (0 0 5 P ) VelkShape (\036\n";
  for (const bool words : {false, true}) {
    const PageRules rules = Rules(words);
    const long whole = Pages(rules, text, text.size());
    EXPECT_GT(whole, 1);
    for (const std::size_t block : {1, 2, 3, 7}) EXPECT_EQ(Pages(rules, text, block), whole);
  }
}

TEST(PageCount, Rules) {
  const PageRules rules = Rules();
  struct Case {
    const char* text;
    long pages;
  };
  const Case cases[] = {
      {"", 1},
      {"a\nb\nc", 1},
      {"a\nb\nc\n", 2},          // (a line end at the foot of a full page starts one)
      {"a\fb", 2},               // a form feed
      {"0123456789\n1\n2", 1},   // ten cells fit in 10.5
      {"01234567890\n1\n2", 2},  // eleven: nine and the arrow, then two
      {"\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\n1\n2",
       1},  // ten cells of CJK
      {"\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5x\n1\n2",
       2},  // (the arrow's cell)
      {"e\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\n"
       "1\n2",
       1},                   // marks take no cells
      {"\t\t\tx\n1\n2", 2},  // a tab past the limit: the rest on the next line
  };
  for (const Case& c : cases) EXPECT_EQ(Pages(rules, c.text, 64), c.pages) << c.text;
}

TEST(PageCount, WhatItCannotFollow) {
  const PageRules rules = Rules();
  for (const char* text : {"\036 0 0 moveto \036x", "a\rb", "\xe6\x97", "\xff"}) {
    EXPECT_EQ(Pages(rules, text, 64), 0) << text;
  }
}

}  // namespace
