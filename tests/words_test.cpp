/*
 * Checks how a command line is split: CountWords and WordAt run on a simulated DOS over a table of
 * texts, and their results are compared after the run. The numbers just outside the table's three
 * words are asked for as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "front/words.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

struct WordCase {
  std::string text;
  int count;  // -1: any count serves
  std::string words[3];
};

// Only spaces part words, so a tab stays inside one. Quotes touching other letters are the odd
// cases: x"a b"y z gives a b, y and z without the x, while "a"b is the single word a"b.
TEST(Words, SplitAtSpacesWithQuotesHoldingAWord) {
  // clang-format off
  const WordCase cases[] = {
      {"", 0, {"", "", ""}},
      {"    ", 0, {"", "", ""}},
      {"a", 1, {"a", "", ""}},
      {"  a   b  ", 2, {"a", "b", ""}},
      {"\"a b\" z", 2, {"a b", "z", ""}},
      {"\"a b\"", 1, {"a b", "", ""}},
      {"x\"a b\"y z", 3, {"a b", "y", "z"}},
      {"\"ab\"xy ef", 3, {"ab", "xy", "ef"}},
      {"\"\" x", 2, {"", "x", ""}},
      {"\"a\" \"b\"", 2, {"a", "b", ""}},
      {"\"abc\"", 1, {"abc", "", ""}},
      {"\"abc", 1, {"abc", "", ""}},
      {"abc\"", 1, {"abc", "", ""}},
      {"\"a\"b", 1, {"a\"b", "", ""}},
      {"\"", 1, {"", "", ""}},
      {"\"\"", 1, {"", "", ""}},
      {"x \"y", 2, {"x", "y", ""}},
      {"-as in.txt out.txt", 3, {"-as", "in.txt", "out.txt"}},
      {"a\tb", 1, {"a\tb", "", ""}},
      {"\"a b", -1, {"", "", ""}},
      {"a \"b d", -1, {"a", "", ""}},
  };
  // clang-format on
  for (const WordCase& c : cases) {
    SCOPED_TRACE("text <" + c.text + ">");
    dos::SimDos sim;
    // No case expects -2, so a body that ended before counting fails wherever a count is given.
    int count = -2;
    std::string words[5];
    testing::RunBody(sim, [&] {
      count = CountWords(c.text);
      // Copied inside the body, while the text that WordAt returns still exists.
      for (int n = 0; n < 5; ++n) words[n] = std::string(WordAt(c.text, n).View());
    });
    if (c.count >= 0) {
      EXPECT_EQ(count, c.count);
    }
    // Words are numbered from 1, and number 0 gives an empty text.
    EXPECT_EQ(words[0], "") << "word 0";
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(words[n], c.words[n - 1]) << "word " << n;
    EXPECT_EQ(words[4], "");
  }
}

// After an unclosed quote the count stops: the words before it, and it.
TEST(Words, UnclosedQuoteCountsAsOneLastWord) {
  dos::SimDos sim;
  int open_first = 0, open_second = 0;
  testing::RunBody(sim, [&] {
    open_first = CountWords("\"a b");
    // The open quote takes in the rest, spaces and all: a is one word, b d e f the second.
    open_second = CountWords("a \"b d e f");
  });
  EXPECT_EQ(open_first, 1);
  EXPECT_EQ(open_second, 2);
}

}  // namespace
}  // namespace varno
