/*
 * Checks the runtime's text functions and the string space they draw on. Texts are made inside
 * RunBody, once the runtime has started on a simulated DOS, and the bodies leave lengths and space
 * counts in variables of the test, which are compared after the run has ended. The tests go from
 * single results and refused arguments to the space itself: what a text occupies, when it is
 * released and what happens when it runs out.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/channels.hpp"
#include "runtime/text.hpp"
#include "tests/sim_run.hpp"
#include "tests/temp_dir.hpp"

namespace varno {
namespace {

using string_space::Occupied;
using testing::Outcome;
using testing::RunBody;

// The call is kept as a function so that it runs only inside RunBody, after start-up; numbers and
// texts are both compared as strings.
struct ResultCase {
  const char* what;
  std::function<std::string()> run;
  std::string expected;
};

std::string N(int n) { return std::to_string(n); }
// Copies the bytes out, so that the result outlives the Text and the run.
std::string S(const Text& t) { return std::string(t.View()); }

// Positions count from 1, and 0 from a find means not found. Counts past the end are cut to what
// is there: Mid("abcdef", 5, 10) gives "ef". The cases on Copy(...) pass a stored text where the
// others pass a literal, and must give the same kind of result.
TEST(Text, PrimitivesGiveTheirResults) {
  // Built by count, because a string made from the literal "\0" would stop at the NUL and be
  // empty.
  const std::string nul(1, '\0');
  // clang-format off
  const ResultCase cases[] = {
      {"Len", [] { return N(Len("abc")); }, "3"},
      {"Len empty", [] { return N(Len("")); }, "0"},
      {"Chr 65", [] { return S(Chr(65)); }, "A"},
      {"Chr 0", [] { return S(Chr(0)); }, nul},
      {"Chr 255", [] { return S(Chr(255)); }, "\xFF"},
      {"Cat", [] { return S(Cat("ab", "cd")); }, "abcd"},
      {"Cat keeps NUL", [nul] { return S(Cat(nul, "x")); }, nul + "x"},
      {"Cat up to 32767", [] { return N(Len(Cat(std::string(32766, 'x'), "y"))); }, "32767"},
      {"Cat of a text up to 32767", [] { return N(Len(Cat(Copy("ab"), std::string(32765, 'x')))); }, "32767"},
      {"Mid inside", [] { return S(Mid("abcdef", 2, 3)); }, "bcd"},
      {"Mid past the end", [] { return S(Mid("abcdef", 5, 10)); }, "ef"},
      {"Mid start beyond", [] { return S(Mid("abcdef", 7, 1)); }, ""},
      {"Mid count 0", [] { return S(Mid("abcdef", 1, 0)); }, ""},
      {"Left 0", [] { return S(Left("abc", 0)); }, ""},
      {"Left all", [] { return S(Left("abc", 5)); }, "abc"},
      {"Right 2", [] { return S(Right("abc", 2)); }, "bc"},
      {"Right all", [] { return S(Right("abc", 9)); }, "abc"},
      {"FindFrom 1", [] { return N(FindFrom(1, "abcabc", "bc")); }, "2"},
      {"FindFrom 3", [] { return N(FindFrom(3, "abcabc", "bc")); }, "5"},
      {"FindFrom none", [] { return N(FindFrom(6, "abcabc", "bc")); }, "0"},
      {"FindFrom empty t", [] { return N(FindFrom(1, "", "")); }, "0"},
      {"FindFrom empty p", [] { return N(FindFrom(2, "abc", "")); }, "2"},
      {"FindFrom empty p past end", [] { return N(FindFrom(4, "abc", "")); }, "0"},
      {"Find is exact", [] { return N(Find("aBc", "b")); }, "0"},
      {"TrimLeft", [] { return S(TrimLeft("  a b  ")); }, "a b  "},
      {"TrimLeft stops at tab", [] { return S(TrimLeft(" \t a")); }, "\t a"},
      {"TrimRight", [] { return S(TrimRight("  a b  ")); }, "  a b"},
      {"TrimRight spaces only", [] { return S(TrimRight("   ")); }, ""},
      {"TrimLeft of a text", [] { return S(TrimLeft(Copy("  x "))); }, "x "},
      {"TrimRight of a text", [] { return S(TrimRight(Copy("  x "))); }, "  x"},
      {"Upper", [] { return S(Upper("aZz\xE4-{")); }, "AZZ\xE4-{"},
      {"Upper of a text", [] { return S(Upper(Copy("from:"))); }, "FROM:"},
      {"Repeat", [] { return S(Repeat(3, "xy")); }, "xxx"},
      {"Repeat 0", [] { return S(Repeat(0, "x")); }, ""},
      {"Join", [] { return S(Text(Join(Copy("a"), "b", "c"))); }, "abc"},
      {"Extend", [] { Text t = Copy("ab"); Extend{t, "c", "", "d"}; return S(t); }, "abcd"},
      {"Extend by itself", [] { Text t = Copy("ab"); Extend{t, t, t}; return S(t); }, "ababab"},
  };
  // clang-format on
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new simulated DOS for each case, so that no state of it carries over.
    dos::SimDos sim;
    std::string got;
    Outcome out = RunBody(sim, [&] { got = c.run(); });
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(got, c.expected);
  }
}

// The refused values lie just outside the accepted ones: Chr takes 0 to 255, a count may be 0 but
// not -1, and a start must be at least 1 even when the text is empty. Repeat refuses an empty text
// even for a count of 0.
TEST(Text, BadArgumentsAreIllegalFunctionCalls) {
  // Already at the limit, so one more character takes Cat past it.
  const std::string longest(kMaxTextLength, 'x');
  // clang-format off
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"Chr -1", [] { Chr(-1); }},
      {"Chr 256", [] { Chr(256); }},
      {"Mid start 0", [] { Mid("abc", 0, 1); }},
      {"Mid count -1", [] { Mid("abc", 1, -1); }},
      {"Mid of empty, start 0", [] { Mid("", 0, 0); }},
      {"Left -1", [] { Left("abc", -1); }},
      {"Right -1", [] { Right("abc", -1); }},
      {"FindFrom 0", [] { FindFrom(0, "abc", "b"); }},
      {"FindFrom 0 on empty", [] { FindFrom(0, "", ""); }},
      {"Repeat of empty", [] { Repeat(1, ""); }},
      {"Repeat 0 of empty", [] { Repeat(0, ""); }},
      {"Repeat -1", [] { Repeat(-1, "x"); }},
      {"Cat past 32767", [&] { Cat(longest, "y"); }},
      {"Cat of a text past 32767", [] { Cat(Copy("ab"), std::string(32766, 'x')); }},
  };
  // clang-format on
  for (const auto& [what, run] : cases) {
    SCOPED_TRACE(what);
    dos::SimDos sim;
    sim.output_is_console = false;
    Outcome out = RunBody(sim, run);
    // The error ends the run with status 1, and its report must be all that the console holds.
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(testing::WithoutAddresses(out.console), testing::Report("Illegal function call"));
  }
}

// An odd length is rounded up to even before the two bytes are added, so 3 takes 4 + 2 = 6, while
// an empty text takes nothing. The largest length, 32767, takes 32770, which no longer fits a
// signed 16-bit number.
TEST(Text, OccupiesEvenLengthPlusTwo) {
  EXPECT_EQ(Occupied(0), 0u);
  EXPECT_EQ(Occupied(1), 4u);
  EXPECT_EQ(Occupied(2), 4u);
  EXPECT_EQ(Occupied(3), 6u);
  EXPECT_EQ(Occupied(32767), 32770u);
}

TEST(Text, SpaceIsReleasedWhenNothingHoldsTheText) {
  dos::SimDos sim;
  std::uint32_t before = 0, held = 0, after = 0, stored = 0;
  RunBody(sim, [&] {
    before = string_space::Used();
    {
      Text t = Copy("abc");
      Text u = Copy("");
      held = string_space::Used();
      t = Cat(std::move(t), "de");  // the old text goes once the new one is made
      stored = string_space::Used();
    }
    after = string_space::Used();
  });
  // "abc" takes 4 + 2 bytes and the empty text none.
  EXPECT_EQ(held - before, 6u);
  // "abcde" takes 6 + 2 bytes; 14 here would mean that the old "abc" was still held.
  EXPECT_EQ(stored - before, 8u);
  EXPECT_EQ(after, before);
}

// A stored text extended by a chain of two concatenations needs the old
// text and both partial results at once: "Out of string space" comes
// exactly when those three no longer fit.
TEST(Text, ConcatenationChainRunsOutWhenOldTextAndTwoPartialsNoLongerFit) {
  dos::SimDos sim;
  sim.output_is_console = false;
  std::uint32_t room = 0;
  int last_length = -1;
  // The first tells whether a chain that fitted had been predicted to fail, the second what is
  // predicted for the chain about to run. Together they catch an error that comes too late or too
  // early.
  bool predicted_before_last = false, predicted_at_last = false;
  Outcome out = RunBody(sim, [&] {
    Text t;
    // Measured after start-up, so that what the runtime itself holds is not counted as room.
    room = string_space::Size() - string_space::Used();
    for (;;) {
      // Reaching here means the previous chain fitted.
      predicted_before_last = predicted_before_last || predicted_at_last;
      int n = Len(t);
      // Noted before the Join, which does not return when space runs out.
      last_length = n;
      // The old text, the text with "a" and the text with "ab" added: for n = 4 that is 6 + 8 + 8
      // = 22 bytes. For even n from 2 up the sum is 3n + 10, which is why the last length comes
      // out near a third of the room.
      predicted_at_last = Occupied(n) + Occupied(n + 1) + Occupied(n + 2) > room;
      t = Join(t, "a", "b");
    }
  });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(testing::WithoutAddresses(out.console), testing::Report("Out of string space"));
  EXPECT_TRUE(predicted_at_last);
  EXPECT_FALSE(predicted_before_last);
  // About a third of the space: 60,394 bytes less the console channel.
  EXPECT_NEAR(last_length, room / 3, 4);
}

// Extending a stored text in place claims what the same chain of
// concatenations would, step by step: the same peak, the same end.
TEST(Text, ExtendCostsWhatTheChainCosts) {
  // Gives the length of the last text stored before space ran out. Each round adds eight
  // characters, so any difference in the space claimed shows up as a different length.
  auto last_length = [](bool in_place) {
    dos::SimDos sim;
    sim.output_is_console = false;
    int last = 0;
    RunBody(sim, [&] {
      Text t;
      // Only the end of the run leaves this loop.
      for (;;) {
        last = Len(t);
        if (in_place) {
          Extend{t, ",", "\"", "field", "\""};
        } else {
          t = Join(t, ",", "\"", "field", "\"");
        }
      }
    });
    return last;
  };
  EXPECT_EQ(last_length(true), last_length(false));
  // Keeps the comparison from passing on two runs that both stopped early.
  EXPECT_GT(last_length(true), 19000);
}

TEST(Text, OpenChannelsTakeFromTheSameSpace) {
  dos::SimDos sim;
  // The file has to exist before the body opens it for input.
  sim.AddFile("C:\\IN.TXT", "x\r\n");
  std::uint32_t before = 0, open = 0, closed = 0;
  RunBody(sim, [&] {
    before = string_space::Used();
    OpenChannel("IN.TXT", 2, kInputMode);
    open = string_space::Used();
    CloseChannels({2});
    closed = string_space::Used();
  });
  // An open channel costs as much as one text of 672 characters, 674 bytes.
  EXPECT_EQ(open - before, Occupied(160 + 512));
  EXPECT_EQ(closed, before);
}

// DOS memory below 64 KB leaves less room for texts: two texts that share
// the whole space do not fit into 40,000 bytes.
TEST(Text, LessMemoryMeansLessStringSpace) {
  // Each text of 20000 characters occupies 20002 bytes, so the two need 40004, more than the
  // smaller memory has in all.
  for (std::uint32_t memory : {65536u, 40000u}) {
    SCOPED_TRACE(memory);
    dos::SimDos sim;
    sim.memory = memory;
    sim.output_is_console = false;
    Outcome out = RunBody(sim, [] {
      Text a = Repeat(20000, "a");
      Text b = Repeat(20000, "b");
    });
    EXPECT_EQ(out.status, memory == 65536u ? 0 : 1);
    EXPECT_EQ(testing::WithoutAddresses(out.console), memory == 65536u ? "" : testing::Report("Out of string space"));
  }
}

// The DOS build's linker script sets the string space where the heap
// starts: the same size as the texts count with, or the count is wrong.
TEST(StringSpace, TheDosBuildHasTheSameSize) {
  const std::string script = testing::ReadFile(VARNO_SOURCE_DIR "/dos/dos16/dos16.ld");
  // The line must match to the character, spacing included. A script that cannot be read comes
  // back empty and fails the test as well.
  const std::string line = "dos16_string_space = " + std::to_string(string_space::kNormalSize) + ";";
  EXPECT_NE(script.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace varno
