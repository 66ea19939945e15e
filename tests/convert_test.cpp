/*
 * Runs the whole conversion on a simulated DOS machine and checks the exit status, the console
 * text and the files it leaves. Convert stores the answers as IN.TXT and starts the program with a
 * command tail, so a test sets the DOS version, free space or an old target on its SimDos before
 * calling it. Expected console text is put together from Banner, Lines, Dots, Done and Report. A
 * table covers line rules, options and devices, and later tests cover the DOS version, a full disk
 * and the string space. Each run gets a SimDos of its own, so no file passes from one run to the
 * next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/expected.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

using testing::Banner;
using testing::kExample;
using testing::kExampleRecords;
using testing::Outcome;
using testing::Report;
using testing::WithoutAddresses;

// The program shows one dot for each line it has taken, rule lines and unrecognised lines
// included, so n is a count of lines and must not be negative.
std::string Dots(int n) { return std::string(n, '.'); }
std::string Lines(std::string a, std::string b) { return a + " ...\r\n" + b + " ...\r\n"; }
// The line end after the dots comes even when there are none: Done(0) is an empty line's end and
// then "Complete.".
std::string Done(int dots) { return Dots(dots) + "\r\nComplete.\r\n"; }
// Fits only a run that creates OUT.TXT. With a file already there the second line says
// Overwriting, or Appending under -a.
const std::string kReadWrite = Lines("Reading from IN.TXT", "Writing to OUT.TXT");

// The program run on IN.TXT holding `answers`, with the console redirected.
Outcome Convert(dos::SimDos& sim, const std::string& tail, const std::string& answers) {
  // On a terminal the run ends by waiting for a key; redirected, it ends by itself and the console
  // text has no prompt.
  sim.output_is_console = false;
  sim.AddFile("C:\\IN.TXT", answers);
  return testing::RunProgram(sim, tail);
}

TEST(Convert, ThreeEntriesBecomeThreeRecords) {
  dos::SimDos sim;
  Outcome out = Convert(sim, "in.txt out.txt", kExample);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.console, Banner() + kReadWrite + Done(8));
  EXPECT_EQ(sim.FileData("C:\\OUT.TXT"), kExampleRecords);
  EXPECT_EQ(sim.FileData("C:\\IN.TXT"), kExample);
}

// Each row is one complete run. Runs that stop with a report belong here too: their console text
// ends at the report, without "Complete.", and their status is 1.
TEST(Convert, EdgeCases) {
  // The rows fill these fields by position, so a new field belongs at the end with a default, as
  // read_only_target has.
  struct Case {
    const char* what;
    std::string tail;
    std::string answers;
    // Empty braces mean that no file exists, which differs from "", a file of no bytes. The choice
    // decides whether the console says Writing or Overwriting.
    std::optional<std::string> old_target;  // OUT.TXT before the run
    std::string console;                    // after the banner
    // Here too empty braces mean that OUT.TXT must not exist, while "" means it was created and
    // left empty, as when an answer file holds only rule lines.
    std::optional<std::string> target;      // OUT.TXT after the run
    int status;
    bool read_only_target = false;
  };
  // The name starts at column 7 and runs to the comma, the date follows it, and the time is what
  // the parentheses hold. Without a parenthesis the third field comes out as the line's first five
  // characters, "From:", as two rows below show.
  const std::string header = "From: JOHN DOE, 10-11-89 (12:34)\r\n";
  const std::string fields = "\"JOHN DOE\",\"10-11-89\",\"12:34\"";
  // clang-format off
  const Case cases[] = {
      {"empty file", "in.txt out.txt", "", {}, kReadWrite + Done(0), "", 0},
      {"empty file, append", "-a in.txt out.txt", "", "old\r\n", Lines("Reading from IN.TXT", "Appending to OUT.TXT") + Done(0),
       "old\r\n", 0},
      {"empty file, replace", "in.txt out.txt", "", "old\r\n", Lines("Reading from IN.TXT", "Overwriting OUT.TXT") + Done(0), "", 0},
      {"rule lines write nothing", "in.txt out.txt", "***\r\n***\r\nQ?\r\n*\r\n", {}, kReadWrite + Done(4), "", 0},
      {"final rule line without a line end", "in.txt out.txt", header + "A: y\r\n****", {}, kReadWrite + Done(3),
       fields + ",\"y\"\r\n", 0},
      // The read buffer still holds the first block's LF right after the
      // CR that ends the second one: the CR is the end of the data, and no
      // line goes on past it.
      {"a short last block ends with CR", "in.txt out.txt", "A: xx\r\n*\r\n" + std::string(500, 'Q') + "\r\nA: yy\r", {},
       kReadWrite + Done(4), "\"xx\"\r\n", 0},
      {"Ctrl-Z ends the file", "in.txt out.txt", "A: a\r\n**\r\n\x1A" "A: b\r\n**\r\n", {}, kReadWrite + Done(2), "\"a\"\r\n", 0},
      {"LF line ends make one line", "in.txt out.txt", "From: A, 10-11-89 (12:34)\nA: x\n***\n", {}, kReadWrite + Done(1), "", 0},
      {"-x leaves out the headers", "-x in.txt out.txt", header + "A: y\r\nA: z\r\n*\r\n", {}, kReadWrite + Done(4),
       "\"y\",\"z\"\r\n", 0},
      {"header without a parenthesis", "in.txt out.txt", "From: JOHN DOE, 10-11-89\r\n*\r\n", {}, kReadWrite + Done(2),
       "\"JOHN DOE\",\"10-11-89\",\"From:\"\r\n", 0},
      {"comma in column 7", "in.txt out.txt", "FROM: , x\r\n*\r\n", {}, kReadWrite + Done(2), "\"\",\"x\",\"FROM:\"\r\n", 0},
      {"two headers, answer first", "in.txt out.txt", "A: first\r\n" + header + header + "*\r\n", {}, kReadWrite + Done(4),
       "\"first\"," + fields + "," + fields + "\r\n", 0},
      {"header without a comma", "in.txt out.txt", "A: one\r\n*\r\nFROM: x\r\nA: lost\r\n*\r\n", {},
       kReadWrite + Dots(3) + Report("Illegal function call"), "\"one\"\r\n", 1},
      {"FROM: alone", "in.txt out.txt", "FROM:\r\n", {}, kReadWrite + Dots(1) + Report("Illegal function call"), "", 1},
      {"quoted FROM: after a comma", "in.txt out.txt", ",\"FROM:\" x\r\n", {}, kReadWrite + Dots(1) + Report("Illegal function call"), "", 1},
      {"lower-case keywords", "in.txt out.txt", "from: john doe, 10-11-89 (12:34)\r\na: yes\r\n*\r\n", {}, kReadWrite + Done(3),
       "\"john doe\",\"10-11-89\",\"12:34\",\"yes\"\r\n", 0},
      {"lower-case keywords, -u", "-u in.txt out.txt", "from: john doe, 10-11-89 (12:34)\r\na: yes\r\n*\r\n", {},
       kReadWrite + Done(3), "\"JOHN DOE\",\"10-11-89\",\"12:34\",\"YES\"\r\n", 0},
      {"spaces before the keyword", "in.txt out.txt", "   A:   x  \r\n  ***  \r\n", {}, kReadWrite + Done(2), "\"x\"\r\n", 0},
      {"tab before the keyword", "in.txt out.txt", "\tA: x\r\n*\r\n", {}, kReadWrite + Done(2), "", 0},
      {"A:x is no answer", "in.txt out.txt", "A:x\r\nA:\r\n*\r\n", {}, kReadWrite + Done(3), "\"\"\r\n", 0},
      {"** ** is no rule", "in.txt out.txt", "A: x\r\n** **\r\n", {}, kReadWrite + Done(2), "", 0},
      {"quoted first word", "in.txt out.txt", "\"A:\" yes\r\n*\r\n", {}, kReadWrite + Done(2), "\":\"\" yes\"\r\n", 0},
      {"quotes and commas in a field", "in.txt out.txt", "A: say \"hi\", twice\r\n*\r\n", {}, kReadWrite + Done(2),
       "\"say \"\"hi\"\", twice\"\r\n", 0},
      {"quotes in a header field", "in.txt out.txt", "From: \"JO\" DOE, 10-11-89 (12:34)\r\n*\r\n", {}, kReadWrite + Done(2),
       "\"\"\"JO\"\" DOE\",\"10-11-89\",\"12:34\"\r\n", 0},
      {"-a with no file", "-a in.txt out.txt", "A: x\r\n*\r\n", {}, kReadWrite + Done(2), "\"x\"\r\n", 0},
      {"-a with a file", "-a in.txt out.txt", "A: x\r\n*\r\n", "old\r\n\x1A",
       Lines("Reading from IN.TXT", "Appending to OUT.TXT") + Done(2), "old\r\n\"x\"\r\n", 0},
      {"-o replaces", "-o in.txt out.txt", "A: x\r\n*\r\n", "old\r\n", Lines("Reading from IN.TXT", "Overwriting OUT.TXT") + Done(2),
       "\"x\"\r\n", 0},
      {"no option replaces", "in.txt out.txt", "A: x\r\n*\r\n", "old\r\n", Lines("Reading from IN.TXT", "Overwriting OUT.TXT") + Done(2),
       "\"x\"\r\n", 0},
      {"empty answer-file name", "\"\" out.txt", "", {}, "ERROR: Unable to locate source file [].\r\n", {}, 1},
      {"missing answer file", "none.txt out.txt", "", "old", "ERROR: Unable to locate source file [NONE.TXT].\r\n", "old", 1},
      {"the same file twice", "in.txt in.txt", "", {}, Lines("Reading from IN.TXT", "Overwriting IN.TXT") + Report("File already open"), {}, 1},
      {"read-only target", "in.txt out.txt", "A: x\r\n*\r\n", "old", Lines("Reading from IN.TXT", "Overwriting OUT.TXT") + Report("Path/File access error"),
       "old", 1, true},
      {"target in a missing directory", "in.txt nodir\\out.txt", "", {}, Lines("Reading from IN.TXT", "Writing to NODIR\\OUT.TXT") +
       Report("Path not found"), {}, 1},
      {"a long typed name", "in.txt longoutput.txt", "", {}, Lines("Reading from IN.TXT", "Writing to LONGOUTPUT.TXT") + Report("Bad file name"),
       {}, 1},
      {"records to the console", "in.txt cons:", "A: x\r\n*\r\n", {}, Lines("Reading from IN.TXT", "Writing to CONS:") + "..\"x\"\r\n\r\nComplete.\r\n",
       {}, 0},
      {"records to NUL", "-a in.txt nul", "A: x\r\n*\r\n", {}, Lines("Reading from IN.TXT", "Appending to NUL") + Done(2), {}, 0},
      {"replacing NUL finds no file", "in.txt nul", "A: x\r\n*\r\n", {}, Lines("Reading from IN.TXT", "Overwriting NUL") + Report("File not found"),
       {}, 1},
      {"records to PIPE:", "in.txt pipe:", "", {}, Lines("Reading from IN.TXT", "Writing to PIPE:") + Report("Device unavailable"), {}, 1},
      {"reading NUL", "nul out.txt", "", {}, Lines("Reading from NUL", "Writing to OUT.TXT") + Done(0), "", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::SimDos sim;
    // This tests whether the row has an old file, not whether that file has bytes. It must be in
    // place before Convert, which runs the program at once.
    if (c.old_target) sim.AddFile("C:\\OUT.TXT", *c.old_target, c.read_only_target ? dos::kAttributeReadOnly : 0);
    Outcome out = Convert(sim, c.tail, c.answers);
    EXPECT_EQ(out.status, c.status);
    // Error reports end with an address, which the rows leave out, so it is taken off before
    // comparing.
    EXPECT_EQ(WithoutAddresses(out.console), Banner() + c.console);
    EXPECT_EQ(sim.FileData("C:\\OUT.TXT"), c.target);
    EXPECT_EQ(sim.FileData("C:\\IN.TXT"), c.answers) << "the answer file is never changed";
  }
}

// The run stops on opening the answer file for sharing, so the console never reaches the Writing
// line and no target is created.
TEST(Convert, SharedReadingNeedsDos3) {
  dos::SimDos sim;
  sim.version = {2, 11};
  Outcome out = Convert(sim, "-s in.txt out.txt", "A: x\r\n*\r\n");
  EXPECT_EQ(WithoutAddresses(out.console),
            Banner() + "Reading from IN.TXT ...\r\n" + Report("Advanced feature unavailable"));
  EXPECT_FALSE(sim.Exists("C:\\OUT.TXT"));
}

TEST(Convert, DiskFullAtTheLastBlockComesAfterComplete) {
  dos::SimDos sim;
  // The record "xyz" with its quotes and line end is 7 bytes, so 5 leave room for all but the CR
  // and LF. The answer file that Convert adds does not use up this space.
  sim.free_space = 5;
  Outcome out = Convert(sim, "in.txt out.txt", "A: xyz\r\n*\r\n");
  // A record this short stays in the block buffer until the file is closed, so the error comes
  // after both dots and "Complete.".
  EXPECT_EQ(WithoutAddresses(out.console), Banner() + kReadWrite + Done(2) + Report("Disk full"));
  EXPECT_EQ(sim.FileData("C:\\OUT.TXT"), "\"xyz\"");
  EXPECT_EQ(out.status, 1);
}

// The largest n in [lo, hi) whose answer file converts completely.
std::size_t Largest(std::function<std::string(std::size_t)> answers, std::size_t lo, std::size_t hi) {
  // Only the status counts, so any failure, not just a full string space, makes n too large. Each
  // trial needs a fresh disk, or it would find the OUT.TXT of the one before.
  return testing::LargestPassing(lo, hi, [&](std::size_t n) {
    dos::SimDos sim;
    return Convert(sim, "in.txt out.txt", answers(n)).status == 0;
  });
}

TEST(Convert, StringSpaceLimits) {
  // Records built from answers of 98 characters: 100 with quotes, 101 with the comma.
  const std::string answer = "A: " + std::string(98, 'a') + "\r\n";
  // One record of this many answers and no header; the rule line ends it and has it written.
  auto entry = [&](std::size_t answers) {
    std::string text;
    for (std::size_t i = 0; i < answers; ++i) text += answer;
    return text + "*\r\n";
  };
  auto question = [](std::size_t n) {
    std::string line;
    while (line.size() < n) line += "word ";
    // Cut to exactly n characters before the question mark, so the line is n + 1 long. It starts
    // with no keyword and adds nothing to a record.
    return line.substr(0, n) + "?\r\n";
  };
  // n answers take 101 bytes each, less the comma that the last one lacks. The bounds below
  // therefore accept 189 to 198 answers, or 19,088 to 19,997 characters.
  std::size_t record = Largest(entry, 10, 400) * 101 - 1;
  // The 3 added is the "A: " before the answer, since the limit concerns the whole line.
  std::size_t answer_line =
      Largest([](std::size_t n) { return "A: " + std::string(n, 'b') + "\r\n*\r\n"; }, 1000, 40000) + 3;
  std::size_t question_line = Largest(question, 1000, 40000) + 1;
  EXPECT_GT(record, 19000u);
  EXPECT_LT(record, 20000u);
  // An answer line, its answer and the record's two partial results exist
  // at once: a quarter of the space. Any other line costs what reading it
  // costs, the line and the piece joined to it: half.
  EXPECT_GT(answer_line, 14000u);
  EXPECT_LT(answer_line, 15000u);
  EXPECT_GT(question_line, 29000u);
  EXPECT_LT(question_line, 30000u);

  // Shows that 150 answers fit, so that the next run can fail only in its second record. The file
  // is 15,149 characters and a line end, 15,151 bytes.
  dos::SimDos whole;
  EXPECT_EQ(Convert(whole, "in.txt out.txt", entry(150)).status, 0);
  EXPECT_EQ(whole.FileData("C:\\OUT.TXT")->size(), 150u * 101 - 1 + 2);

  dos::SimDos too_long;
  // The second record would need 25,249 characters, past the limit found above.
  Outcome out = Convert(too_long, "in.txt out.txt", entry(150) + entry(250));
  EXPECT_EQ(out.status, 1);
  // Only the message is looked for, as the number of dots before it depends on which answer no
  // longer fits.
  EXPECT_NE(out.console.find("Out of string space"), std::string::npos);
  // The first record is kept whole, including the 303 bytes after its 29 full blocks of 512, and
  // nothing of the second is written.
  EXPECT_EQ(too_long.FileData("C:\\OUT.TXT")->size(), 150u * 101 - 1 + 2);

  dos::SimDos huge_line;
  out = Convert(huge_line, "in.txt out.txt", entry(1) + question(35000));
  // The two dots belong to the first entry's answer and rule line. The long line fails while it is
  // being read, before a dot of its own.
  EXPECT_EQ(WithoutAddresses(out.console), Banner() + kReadWrite + Dots(2) + Report("Out of string space"));
  EXPECT_EQ(huge_line.FileData("C:\\OUT.TXT")->size(), 100u + 2);
}

}  // namespace
}  // namespace varno
