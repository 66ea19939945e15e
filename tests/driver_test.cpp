/*
 * Runs the program inside the test process, each time on a fresh SimDos, with a raw command tail.
 * RunProgram hands back the exit status and the console, which are compared with the banner plus
 * the expected text. No test puts a file on the simulated disk, so a tail with acceptable options
 * still stops at the missing source file with status 1, and that message shows how the name was
 * read. Usage and option errors stop with status 2. The option flags live outside SimDos and are
 * read after a run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "front/program.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

using testing::Banner;
using testing::RunProgram;

// Compared byte for byte after the banner, so a changed blank or line end in the program's usage
// text fails the test.
const char kUsage[] =
    "  VARNO [-]Options AnswerFileSpec MMFileSpec\r\n"
    "\r\n"
    "  `AnswerFileSpec' is the PCBoard script answer file to process (Required)\r\n"
    "  `MMFileSpec' is the file to receive the MailMerge output (Required)\r\n"
    "  `Options' modify Varno's operation as follows:\r\n"
    "    -a Appends output to MMFileSpec if it exists\r\n"
    "    -o Overwrites MMFileSpec if it exists\r\n"
    "    -s Uses file sharing for multiuser/multitasking environments\r\n"
    "    -u Converts all output to upper case\r\n"
    "    -x Excludes User Name, Date and Time from output\r\n";

TEST(Driver, WrongWordCountGivesBannerAndUsage) {
  // Two or three words are accepted; these tails have 0, 0, 1, 4 and 4.
  for (const char* tail : {"", "   ", "one", "a b c d", "-a in out extra"}) {
    SCOPED_TRACE(tail);
    dos::SimDos sim;
    testing::Outcome out = RunProgram(sim, tail);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.console, Banner() + kUsage);
  }
}

struct OptionCase {
  const char* tail;
  const char* flags;    // the letters of the flags set, in AOSUX order
  const char* message;  // the line after the banner
  int status;
};

// With three words the first holds the options, dash or not; with two, both are names, so "-a
// out.txt" looks for a source called -A. Letters before a bad one stay set: -aoq leaves A and O
// set and reports Q, so an unknown letter is reported before the clash of -a and -o.
TEST(Driver, OptionWordsSetFlagsOrStop) {
  // clang-format off
  const OptionCase cases[] = {
      {"in.txt out.txt", "", "ERROR: Unable to locate source file [IN.TXT].", 1},
      {"  in.txt   out.txt  ", "", "ERROR: Unable to locate source file [IN.TXT].", 1},
      {"-au in out", "AU", "ERROR: Unable to locate source file [IN].", 1},
      {"au in out", "AU", "ERROR: Unable to locate source file [IN].", 1},
      {"-a-u in out", "AU", "ERROR: Unable to locate source file [IN].", 1},
      {"AU in out", "AU", "ERROR: Unable to locate source file [IN].", 1},
      {"-uau in out", "AU", "ERROR: Unable to locate source file [IN].", 1},
      {"-sx in out", "SX", "ERROR: Unable to locate source file [IN].", 1},
      {"-o in out", "O", "ERROR: Unable to locate source file [IN].", 1},
      {"- in out", "", "ERROR: Unable to locate source file [IN].", 1},
      {"\"\" in out", "", "ERROR: Unable to locate source file [IN].", 1},
      {"-a out.txt", "", "ERROR: Unable to locate source file [-A].", 1},
      {"\"my answers\" out", "", "ERROR: Unable to locate source file [MY ANSWERS].", 1},
      {"\"\" out", "", "ERROR: Unable to locate source file [].", 1},
      {"in out\rmore words", "", "ERROR: Unable to locate source file [IN].", 1},
      {"in out", "", "ERROR: Unable to locate source file [IN].", 1},
      {"\tin out", "", "ERROR: Unable to locate source file [\tIN].", 1},
      {"-ao in out", "AO", "ERROR: Appending (-a) and overwriting (-o) are mutually exclusive.", 2},
      {"-aoq in out", "AO", "ERROR: Unknown option (Q).", 2},
      {"-qz in out", "", "ERROR: Unknown option (Q).", 2},
      {"-a1 in out", "A", "ERROR: Unknown option (1).", 2},
      {"\"a s\" in out", "A", "ERROR: Unknown option ( ).", 2},
  };
  // clang-format on
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.tail);
    dos::SimDos sim;
    testing::Outcome out = RunProgram(sim, c.tail);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.console, Banner() + c.message + "\r\n");
    // Collected in a fixed order, so -uau compares as AU. A flag left set by an earlier case would
    // show here too.
    std::string flags;
    if (OptAppend) flags += 'A';
    if (OptOverwrite) flags += 'O';
    if (OptShare) flags += 'S';
    if (OptUpper) flags += 'U';
    if (OptExclude) flags += 'X';
    EXPECT_EQ(flags, c.flags);
  }
}

TEST(Driver, CommandTailEndsAtNul) {
  dos::SimDos sim;
  // The length is given because a plain literal would end at the NUL. Were the NUL not the end,
  // there would be three words and "in" would be read as options.
  testing::Outcome out = RunProgram(sim, std::string("in out\0x y", 10));
  EXPECT_EQ(out.console, Banner() + "ERROR: Unable to locate source file [IN].\r\n");
}

TEST(Driver, NothingIsOpenedOrTouchedOnAnArgumentStop) {
  // One tail for each kind of stop: too few words, an unknown letter, and the clash of two
  // options.
  for (const char* tail : {"x", "-q in out", "-ao in out"}) {
    SCOPED_TRACE(tail);
    dos::SimDos sim;
    RunProgram(sim, tail);
    EXPECT_FALSE(sim.TouchedFiles());
  }
}

// Random command tails (quotes, long words, control bytes) always end with
// one of the program's own stops.
TEST(Driver, RandomCommandTailsStopCleanly) {
  std::mt19937 rng(1989);
  // The count of 21 takes in the whole literal; the NUL is added apart. Blanks and quotes stand in
  // it twice, so word breaks and quoted words come up more often.
  const std::string alphabet = std::string("  \"\"-aouxsq.*:\\/\t\x01\x1A\xFF\r", 21) + std::string(1, '\0');
  for (int round = 0; round < 500; ++round) {
    std::string tail;
    // Every fiftieth round may reach 39999 characters, the others 59.
    int length = static_cast<int>(rng() % (round % 50 == 0 ? 40000 : 60));
    for (int i = 0; i < length; ++i) tail.push_back(alphabet[rng() % alphabet.size()]);
    SCOPED_TRACE(::testing::PrintToString(tail.substr(0, 60)));
    dos::SimDos sim;
    sim.output_is_console = false;
    testing::Outcome out = RunProgram(sim, tail);
    EXPECT_TRUE(out.status == 1 || out.status == 2) << out.console;
    EXPECT_TRUE(out.console.ends_with("output\r\n") || out.console.ends_with(").\r\n") ||
                out.console.ends_with("exclusive.\r\n") || out.console.ends_with("].\r\n") ||
                out.console.find(" in module VARNO10  at address ") != std::string::npos)
        << out.console;
  }
}

}  // namespace
}  // namespace varno
