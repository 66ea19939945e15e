// The fast conversion held against the loop alone, writing block by block:
// over a corpus of answer files, under each option and under disk limits
// that cut the mail-merge file at every place of a gathered write, both
// give the same exit status, the same console bytes and the same files.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "front/program.hpp"
#include "runtime/channels.hpp"
#include "tests/sim_run.hpp"
#include "tests/temp_dir.hpp"

namespace varno {
namespace {

struct Result {
  int status = -1;
  std::string console;
  std::optional<std::string> answers, target;
  bool operator==(const Result&) const = default;
};

struct Conditions {
  std::string options;             // before the two names, e.g. "-u "
  std::optional<std::string> old;  // the mail-merge file before the run
  std::optional<std::size_t> free_space;
  std::uint32_t memory = 640 * 1024;  // 64 KiB or less: texts in blocks of their own size, as on DOS
};

Result RunOnce(const std::string& answers, const Conditions& conditions, bool exact) {
  struct Knobs {
    explicit Knobs(bool exact) {
      ConvertAhead = !exact;
      hold_blocks = !exact;
    }
    ~Knobs() { ConvertAhead = hold_blocks = true; }
  } knobs(exact);
  dos::SimDos sim;
  sim.output_is_console = false;
  sim.AddFile("C:\\IN.TXT", answers);
  if (conditions.old) sim.AddFile("C:\\OUT.TXT", *conditions.old);
  sim.free_space = conditions.free_space;
  sim.memory = conditions.memory;
  testing::Outcome out = testing::RunProgram(sim, conditions.options + "in.txt out.txt");
  return {out.status, out.console, sim.FileData("C:\\IN.TXT"), sim.FileData("C:\\OUT.TXT")};
}

// Both ways, and what they gave (the fast way's result).
Result ExpectSame(const std::string& answers, const Conditions& conditions) {
  Result fast = RunOnce(answers, conditions, false);
  Result exact = RunOnce(answers, conditions, true);
  EXPECT_EQ(fast.status, exact.status);
  EXPECT_EQ(fast.console, exact.console);
  EXPECT_EQ(fast.answers, exact.answers);
  EXPECT_EQ(fast.target, exact.target);
  return fast;
}

std::string Sample() { return testing::ReadFile(VARNO_SOURCE_DIR "/samples/answers.txt"); }

// Lines of every kind the conversion tells apart, and the byte-level
// oddities of the line rules.
const std::vector<std::string> kPieces = {
    "**********\r\n",
    "*\r\n",
    "  ***  \r\n",
    "From: PAT ROE, 05-10-89 (04:36)\r\n",
    "from: lee miller, 11-09-89 (06:22)  \r\n",
    "FROM: \"Q\" SMITH, 01-02-90 13:14\r\n",
    "From: A,B\r\n",
    "FROM:joined, 01-01-90\r\n",
    "\"From:\" QUOTED, 01-01-90 (00:00)\r\n",
    "What is your favourite colour?\r\n",
    "Would you like to join the \"Friends\" list?\r\n",
    "A: red, green and a little \"blue\"\r\n",
    "  a:   spaced out   \r\n",
    "A:\r\n",
    "A:\"\"\"\"\r\n",
    "A:x\r\n",
    "\"A:\" first word quoted\r\n",
    "x\"A:\"y closes later\r\n",
    "\"unclosed quote and more\r\n",
    "A: tab\there\r\n",
    "\r\n",
    "     \r\n",
    std::string("A: nul\0inside\r\n", 15),
    "A: lone lf\nand on\r\n",
    "A: lf run\n\n\rafter\r\n",
    "A: cr only\rnext\r\n",
    "A: cr cr lf\r\r\n",
    // The last two stop the run: a header without its comma, or with it too early.
    "From: NO COMMA 01-02-90 (10:00)\r\n",
    "From:,early comma\r\n",
};

std::string RandomAnswers(unsigned seed, std::size_t lines, bool stopping = true) {
  std::mt19937 random(seed);
  const std::size_t pieces = kPieces.size() - (stopping ? 0 : 2);
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t pick = random() % (pieces + 3);
    if (pick < pieces) {
      text += kPieces[pick];
    } else if (pick == pieces) {  // a long answer, across read buffers
      text += "A: " + std::string(200 + random() % 900, static_cast<char>('a' + random() % 26)) + "\r\n";
    } else {
      text += "A: answer " + std::to_string(random()) + "\r\n";
    }
  }
  if (!stopping) return text;
  if (random() % 4 == 0) text += "A: no end of line";
  if (random() % 5 == 0) text += std::string("\x1A") + "after the end\r\n";
  return text;
}

// A record of `answers` answers of `length` characters: near the string
// space's limit at about 19,400 characters.
std::string Entry(std::size_t answers, std::size_t length = 98) {
  std::string text = "**********\r\nFrom: BIG, 01-01-90 (00:00)\r\n";
  for (std::size_t i = 0; i < answers; ++i) text += "A: " + std::string(length, 'a' + i % 26) + "\r\n";
  return text + "**********\r\n";
}

std::vector<std::string> Corpus() {
  std::vector<std::string> corpus = {Sample()};
  for (std::size_t n : {186, 190, 191, 192, 193, 194, 196}) corpus.push_back(Entry(3) + Entry(n) + Entry(2));
  for (std::size_t n : {44, 46, 47, 48, 49, 50}) corpus.push_back(Entry(2) + Entry(n, 398) + Entry(1));
  for (std::size_t n : {14700, 14711, 14712, 14720})
    corpus.push_back(Entry(1) + "A: " + std::string(n, 'b') + "\r\n**********\r\n");
  for (std::size_t n : {29410, 29421, 29422, 29430}) corpus.push_back(Entry(1) + std::string(n, 'q') + "?\r\n");
  std::string quotes = "**********\r\nFrom: \"\"\"\", 01-01-90 (\"\"\")\r\n";
  for (int i = 0; i < 50; ++i) quotes += "A: " + std::string(i, '"') + "x\"y\"\r\n";
  corpus.push_back(quotes + "**********\r\n");
  for (unsigned seed = 1; seed <= 60; ++seed) corpus.push_back(RandomAnswers(seed, 20 + seed * 7));
  return corpus;
}

TEST(Differential, EveryOptionOverTheCorpus) {
  const std::vector<Conditions> every = {
      {"", std::nullopt, std::nullopt},
      {"-u ", std::nullopt, std::nullopt},
      {"-x ", std::nullopt, std::nullopt},
      {"-a ", "old record\r\n", std::nullopt},
      {"-a ", std::string("old\x1A") + "gone", std::nullopt},
      {"", std::nullopt, std::nullopt, 65536},
  };
  std::vector<std::string> corpus = Corpus();
  int stopped = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i)
    for (const Conditions& conditions : every) {
      SCOPED_TRACE(::testing::Message() << "file " << i << ", options '" << conditions.options << "'");
      stopped += ExpectSame(corpus[i], conditions).status != 0;
    }
  EXPECT_GT(stopped, 10);  // the corpus reaches the limits
}

// Enough records for several gathered writes, and disk space that runs out
// at every block of the first one, at its edges and inside, and further on.
// The limits are shared out among a few tests, which may run at once.
class DiskLimits : public ::testing::TestWithParam<int> {};
constexpr int kShares = 4;

TEST_P(DiskLimits, CutEveryPlaceOfAGatheredWrite) {
  std::string answers;
  for (unsigned seed = 100; answers.size() < 480 * 1024; ++seed) answers += RandomAnswers(seed, 400, false);
  Result whole = ExpectSame(answers, {});
  ASSERT_EQ(whole.status, 0) << whole.console;
  const std::size_t size = whole.target->size();
  ASSERT_GT(size, 2 * 127 * 512u);

  std::vector<std::size_t> limits;
  for (std::size_t block = 0; block <= 127; ++block)
    for (std::size_t inside : {0, 1, 511}) limits.push_back(block * 512 + inside);
  for (std::size_t at = 128 * 512; at < size + 1024; at += 8 * 512 + 37) limits.push_back(at);
  limits.push_back(4 * 1024 * 1024);
  for (std::size_t i = GetParam(); i < limits.size(); i += kShares) {
    SCOPED_TRACE(::testing::Message() << "free space " << limits[i]);
    Result cut = ExpectSame(answers, {"", std::nullopt, limits[i]});
    if (limits[i] < size) {
      EXPECT_EQ(cut.status, 1);
      EXPECT_EQ(cut.target, whole.target->substr(0, limits[i]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, DiskLimits, ::testing::Range(0, kShares));

}  // namespace
}  // namespace varno
