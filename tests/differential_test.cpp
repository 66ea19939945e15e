// The fast conversion held against the loop alone, writing block by block:
// over a corpus of answer files, under each option and under disk limits
// that cut the mail-merge file at every place of a gathered write, both
// give the same exit status, the same console bytes and the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/rules.hpp"
#include "front/program.hpp"
#include "runtime/channels.hpp"
#include "tests/differential_corpus.hpp"
#include "tests/sim_run.hpp"
#include "tests/temp_dir.hpp"

namespace varno {
namespace {

struct Result {
  int status = -1;
  std::string console;
  std::optional<std::string> answers, target;
  std::vector<dos::SimDos::Call> calls;
};

struct Conditions {
  std::string options;             // before the two names, e.g. "-u "
  std::optional<std::string> old;  // the mail-merge file before the run
  std::optional<std::size_t> free_space;
  std::uint32_t memory = 640 * 1024;   // 64 KiB or less: texts in blocks of their own size, as on DOS
  std::uint16_t output_info = 0x0003;  // standard output: a file on D:, or with dos::kInfoDriveC on C:
  std::optional<std::size_t> write_fault_at = std::nullopt;
  bool write_fault_critical = false;
  std::string names = "in.txt out.txt";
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
  sim.output_info = conditions.output_info;
  sim.write_fault_at = conditions.write_fault_at;
  sim.write_fault_critical = conditions.write_fault_critical;
  testing::Outcome out = testing::RunProgram(sim, conditions.options + conditions.names);
  return {out.status, out.console, sim.FileData("C:\\IN.TXT"), sim.FileData("C:\\OUT.TXT"), sim.calls};
}

// The calls of a run as those who see its files and its console see them:
// the calls other than reads, writes and the console's, in their order;
// between two of them, the bytes written on each handle and those given to
// the console; the bytes read on each handle (none sees when a file is
// read); and for each console byte, how many file bytes were written before
// it. Held blocks change only how the bytes are cut into calls, how file
// and console bytes interleave, and how far a file is read before a held
// block is found not to fit.
struct Seen {
  struct Between {
    std::map<std::uint16_t, std::string> written;
    std::string console;
  };
  std::vector<dos::SimDos::Call> others;
  std::vector<Between> between{1};
  std::map<std::uint16_t, std::string> read;
  std::vector<std::size_t> written_before;
};

Seen SeenOf(const std::vector<dos::SimDos::Call>& calls) {
  Seen seen;
  std::size_t written = 0;
  for (const dos::SimDos::Call& call : calls) {
    if (call.name == "status") continue;  // asks only
    if (call.name == "read") {
      seen.read[call.handle] += call.bytes;
    } else if (call.name == "write" || call.name == "cut") {  // a cut: the file ends where the bytes end
      seen.between.back().written[call.handle] += call.name == "cut" ? std::string("[cut]") : call.bytes;
      written += call.bytes.size();
    } else if (call.name == "console") {
      seen.between.back().console += call.bytes;
      seen.written_before.insert(seen.written_before.end(), call.bytes.size(), written);
    } else {
      seen.others.push_back(call);
      seen.between.emplace_back();
    }
  }
  return seen;
}

// Call by call, the fast way with held blocks and the statements alone
// writing block by block: the same calls with the same bytes between them,
// and no console byte ahead of a file byte written before it.
void ExpectSameCalls(const std::vector<dos::SimDos::Call>& fast, const std::vector<dos::SimDos::Call>& exact) {
  Seen f = SeenOf(fast), e = SeenOf(exact);
  ASSERT_EQ(f.others.size(), e.others.size());
  for (std::size_t i = 0; i < f.others.size(); ++i) {
    EXPECT_EQ(f.others[i].name, e.others[i].name) << "call " << i;
    EXPECT_EQ(f.others[i].handle, e.others[i].handle) << "call " << i;
    EXPECT_EQ(f.others[i].bytes, e.others[i].bytes) << "call " << i;
  }
  for (std::size_t i = 0; i < f.between.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "after call " << i);
    EXPECT_EQ(f.between[i].written, e.between[i].written);
    EXPECT_EQ(f.between[i].console, e.between[i].console);
  }
  for (const auto& [handle, bytes] : e.read)  // held blocks may fail after more was read
    EXPECT_TRUE(f.read[handle].starts_with(bytes)) << "handle " << handle;
  ASSERT_EQ(f.written_before.size(), e.written_before.size());
  for (std::size_t i = 0; i < f.written_before.size(); ++i)
    if (f.written_before[i] < e.written_before[i]) {
      ADD_FAILURE() << "console byte " << i << " before file byte " << f.written_before[i] << " of "
                    << e.written_before[i];
      break;
    }
}

// Both ways, and what they gave (the fast way's result).
Result ExpectSame(const std::string& answers, const Conditions& conditions) {
  Result fast = RunOnce(answers, conditions, false);
  Result exact = RunOnce(answers, conditions, true);
  EXPECT_EQ(fast.status, exact.status);
  EXPECT_EQ(fast.console, exact.console);
  EXPECT_EQ(fast.answers, exact.answers);
  EXPECT_EQ(fast.target, exact.target);
  ExpectSameCalls(fast.calls, exact.calls);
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

// The kinds of line that the conversion's rules tell apart. The first four
// are taken by the statements without a stop.
enum Kind { kHeader, kAnswer, kRule, kOther, kQuotedFirstWord, kHeaderWithoutComma, kEarlyComma, kKinds };

// A line of the kind given, near `length` characters, with quotes in its
// text (in its first word only where the kind says so) about one in
// `quotes` characters.
std::string GeneratedLine(std::mt19937& random, int kind, std::size_t length, unsigned quotes) {
  auto text = [&](std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned pick = random() % 16;
      t += quotes > 0 && random() % quotes == 0 ? '"' : pick == 0 ? ' ' : static_cast<char>('a' + pick);
    }
    return t;
  };
  auto without = [](std::string t, char c) {
    std::replace(t.begin(), t.end(), c, ';');
    return t;
  };
  std::string lead(random() % 3, ' '), trail(random() % 3, ' ');
  std::string line;
  const std::string header(random() % 2 ? "From:" : "FROM:");
  switch (kind) {
    case kHeader:  // its comma at column 7 or later
      line = header + " " + without(text(random() % 12), ',') + ", " + text(8);
      if (random() % 3) line += " (" + text(5) + ")";
      break;
    case kAnswer: line = (random() % 2 ? "A:" : "a:") + std::string(random() % 3, ' '); break;
    case kRule: line = std::string(1 + random() % 20, '*'); break;
    case kOther: line = "What" + std::string(random() % 2, ' '); break;
    case kQuotedFirstWord:
      line = std::vector<std::string>{"\"A:\" ", "A\":", "\"" + header, "x\"y\" "}[random() % 4];
      break;
    case kHeaderWithoutComma: line = header + " " + without(text(length), ','); break;
    default: line = header.substr(0, random() % 2 ? 5 : 4) + std::string(random() % 2, ' ') + ","; break;
  }
  if (kind != kRule && line.size() < length)
    line += kind == kHeaderWithoutComma ? without(text(length - line.size()), ',') : text(length - line.size());
  if (kind != kQuotedFirstWord)
    for (std::size_t i = 0; i < line.size() && line[i] != ' '; ++i)
      if (line[i] == '"') line[i] = 'q';
  return lead + line + trail;
}

// Files made from the rules: every kind of line, at lengths near each
// limit (the read buffer of 512 bytes, the column of the name, the longest
// answer line and other line), with quotes at three densities; records
// brought to the string space's end by answers of 300 to 511 characters,
// each followed by a line of every kind; and mail-merge files of about one
// and two gathers of 127 blocks.
std::vector<std::string> GeneratedCorpus() {
  std::mt19937 random(19);
  const std::size_t lengths[] = {0,   1,   5,   6,   7,   8,   254,  255,   256,   257,   508,   509,
                                 510, 511, 512, 513, 514, 760, 1030, 14700, 14711, 14712, 29421, 29422};
  std::vector<std::string> corpus;
  for (int kind = 0; kind < kKinds; ++kind)
    for (unsigned quotes : {0u, 2u, 20u}) {
      std::string file = "**********\r\nFrom: A, 01-01-90 (00:00)\r\nA: first\r\n**********\r\n";
      for (std::size_t length : lengths) {
        if (kind >= kHeaderWithoutComma) {  // each stops the run: a file of its own
          corpus.push_back(file + GeneratedLine(random, kind, length, quotes) + "\r\n");
          continue;
        }
        file += "From: B, 02-02-90 (01:00)\r\n" + GeneratedLine(random, kind, length, quotes) + "\r\n";
        file += "A: " + std::string(random() % 600, 'c') + "\r\n" + "**********\r\n";
      }
      corpus.push_back(file);
    }
  for (std::size_t length : {300, 347, 398, 455, 505, 511}) {
    // The most answers of this length that one record holds.
    const std::size_t most = testing::LargestPassing(
        1, 200, [&](std::size_t n) { return RunOnce(Entry(1) + Entry(n, length), {}, true).status == 0; });
    for (std::size_t n : {most - 1, most, most + 1})
      for (int kind = 0; kind < kKinds; ++kind) {
        std::string entry = Entry(n, length);
        entry.insert(entry.size() - 12, GeneratedLine(random, kind, random() % 600, 20) + "\r\n");
        corpus.push_back(Entry(1) + entry);
      }
  }
  for (std::size_t blocks : {127u, 254u}) {
    // Records of 100 bytes with their line ends, then one to make up the size.
    for (int past : {-1, 0, 1}) {
      std::string file = "**********\r\n";
      std::size_t size = blocks * 512 + past, written = 0;
      for (; written + 100 <= size - 100; written += 100)
        file += "From: " + std::string(77, 'n') + ", 01-01-90 (12:00)\r\n**********\r\n";
      file += "A: " + std::string(size - written - 4, 'z') + "\r\n**********\r\n";
      corpus.push_back(file);
    }
  }
  return corpus;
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
  for (std::string& file : GeneratedCorpus()) corpus.push_back(std::move(file));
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

// Lines made byte by byte near the rules' edges: a first word that is a
// keyword in either case, a part of one or a keyword with more after it,
// followed by a space, the line's end or any other byte (a tab, a quote, a
// control or high byte, a line end of another kind); then text of spaces,
// quotes, commas, parentheses, tabs and every other kind of byte, at
// lengths near the pieces of the read statement and the read buffer. Lines
// of spaces put each line at another place of the read buffer; long
// records, and string spaces of a few KiB, bring the space's end near.
std::string EdgeAnswers(std::mt19937& random) {
  const std::vector<std::string> words = {"A:",  "a:",     "FROM:", "from:", "FrOm:",  "A",       "FROM",  "A:A:",
                                          "AA:", "FROM:,", "ROM:",  "\"A:",  "A:\"",   "FROM:\"", "a;",    "Fro",
                                          "*",   "**",     "",      "Q",     "A\x80:", "\xC1:",   "\xE1:", "F\xD2OM:"};
  const std::string after[] = {" ",  " ",  " ",      "",     "\t",   "\"",   ",",
                               ":",  "x",  "(",      "\x80", "\xFF", "\x1B", std::string(1, '\0'),
                               "\r", "\n", "\r\r\n", "\n\r", "  "};
  const std::string ordinary = "  ,,\"\"\"((()aZz:*\t\x7F\x80\xA0\xFF\x01\x1F\x1B";
  const std::string special = std::string(1, '\0') + "\r\n";  // and Ctrl-Z, which ends the data, at the end
  const std::size_t lengths[] = {0, 1, 2, 3, 5, 6, 7, 8, 14, 30, 253, 254, 255, 256, 257, 505, 508, 509, 510, 511, 512};
  auto text = [&](std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned pick = random() % 64;
      // a byte that ends a line or drops out of it only now and then, so
      // that most lines are taken whole
      t += pick < 32   ? ordinary[pick % ordinary.size()]
           : pick < 33 ? special[random() % special.size()]
                       : static_cast<char>('a' + pick % 26);
    }
    return t;
  };
  std::string file = "**********\r\nFrom: A, 01-01-90 (00:00)\r\nA: first\r\n**********\r\n";
  const bool long_records = random() % 3 == 0;  // records that come to the string space's end
  const std::size_t lines = long_records ? 150 + random() % 150 : 10 + random() % 120;
  for (std::size_t i = 0; i < lines; ++i) {
    unsigned pick = random() % 8;
    if (long_records && pick == 1) pick = 2;
    switch (pick) {
      case 0: file += std::string(random() % 520, ' ') + "\r\n"; break;  // moves the lines on in the buffer
      case 1: file += std::string(1 + random() % 12, '*') + "\r\n"; break;
      case 2: file += "A: " + std::string(200 + random() % 320, 'r') + "\r\n"; break;
      case 3: {  // a few quotes and spaces after a keyword, in a header's fields too
        auto quotes = [&] {
          std::string q;
          for (std::size_t n = random() % 6; n > 0; --n) q += random() % 2 ? '"' : ' ';
          return q;
        };
        std::string line = words[random() % 5] + " " + quotes();
        if (random() % 32) line += "," + quotes() + (random() % 2 ? "(" + quotes() : "");
        file += line + "\r\n";
        break;
      }
      default: {
        std::string line = std::string(random() % 4 ? 0 : random() % 3, ' ') + words[random() % words.size()];
        line += random() % 2 ? " " : after[random() % std::size(after)];
        const std::size_t length = lengths[random() % std::size(lengths)] + random() % 2;
        if (long_records || random() % 16)
          line += std::string(random() % 9, 'n') + ", ";  // a header's comma in its place
        line += text(length > line.size() ? length - line.size() : random() % 4);
        file += line + (random() % 16 ? "\r\n" : random() % 2 ? "\r" : "\n");
      }
    }
  }
  if (random() % 3 == 0) file += words[random() % words.size()];  // a last line without its end
  if (random() % 4 == 0) file += "\x1A" + text(random() % 20);
  return file;
}

TEST(Differential, GeneratedLinesNearTheEdgesOfTheRules) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::vector<Conditions> every = {
      {"", std::nullopt, std::nullopt},        {"-u ", std::nullopt, std::nullopt},
      {"-xs ", std::nullopt, std::nullopt},    {"-a ", "old record\r\n", std::nullopt},
      {"", std::nullopt, std::nullopt, 65536}, {"-AX ", std::string("old\x1A"), std::nullopt},
      {"", std::nullopt, std::nullopt},        {"", std::nullopt, std::nullopt},
  };
  every[6].names = "in.txt CONS:";  // the records on the console, between the dots
  every[7].names = "in.txt NUL";
  for (int round = 0; round < 200; ++round) {
    const std::string answers = EdgeAnswers(random);
    Conditions conditions = every[round % every.size()];
    if (round % 3 == 0)  // a string space of a few KiB, whose end comes sooner
      conditions.memory = 65536 - string_space::kNormalSize + 2000 + random() % 20000;
    SCOPED_TRACE(::testing::Message() << "round " << round << ", options '" << conditions.options << "', memory "
                                      << conditions.memory);
    ExpectSame(answers, conditions);
    if (::testing::Test::HasFailure()) return;  // the seed and the round make the file again
  }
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

// The two corners of a gathered write: a write that fails at a given byte
// of the file (with an error, or with a critical error), and a disk that
// the console's file shares with the mail-merge file. Each stops the run
// where, and as, writing block by block stops it.
class Corners : public ::testing::TestWithParam<int> {};
constexpr int kCornerShares = 8;

TEST_P(Corners, AGatheredWriteFailsAsBlockByBlock) {
  std::string answers;
  for (unsigned seed = 100; answers.size() < 480 * 1024; ++seed) answers += RandomAnswers(seed, 400, false);
  std::vector<std::size_t> places;
  for (std::size_t block = 0; block <= 127; ++block)
    for (std::size_t inside : {0, 1, 511}) places.push_back(block * 512 + inside);
  for (std::size_t at = 128 * 512; at < 300 * 512; at += 8 * 512 + 37) places.push_back(at);
  // and in the blocks still held at the end
  const std::size_t size = RunOnce(answers, {}, true).target->size();
  for (std::size_t back = 1; back < 127 * 512; back += 6 * 512 + 101) places.push_back(size - back);
  int stopped = 0;
  for (std::size_t i = GetParam(); i < places.size(); i += kCornerShares) {
    Conditions refused, critical, shared, full;
    refused.write_fault_at = critical.write_fault_at = places[i];
    critical.write_fault_critical = true;
    shared.output_info = dos::kInfoDriveC;
    shared.free_space = places[i] + places[i] / 4;  // the console's bytes take a share of it too
    full.free_space = places[i];
    for (const auto& [name, conditions] :
         {std::pair{"refused", refused}, std::pair{"critical", critical}, std::pair{"shared", shared}}) {
      SCOPED_TRACE(::testing::Message() << name << " at " << places[i]);
      stopped += ExpectSame(answers, conditions).status != 0;
    }
    // A disk full at a block still held when a statement stops the run: the
    // block's report is the one given.
    SCOPED_TRACE(::testing::Message() << "full at " << places[i] << ", then a stop");
    EXPECT_EQ(ExpectSame(answers + "From: NO COMMA 01-02-90 (10:00)\r\n", full).status, 1);
  }
  EXPECT_GT(stopped, 0);
}

INSTANTIATE_TEST_SUITE_P(Shares, Corners, ::testing::Range(0, kCornerShares));

// The string space that the statements alone claim in a run, claim by
// claim: what was held before each, and its size.
struct Claimed {
  std::uint32_t before, bytes;
};
std::vector<Claimed>* claims_seen = nullptr;
void NoteClaim(std::uint32_t before, std::uint32_t bytes) { claims_seen->push_back({before, bytes}); }

std::vector<Claimed> ClaimsOf(const std::string& answers) {
  std::vector<Claimed> seen;
  claims_seen = &seen;
  string_space::watch = NoteClaim;
  Result run = RunOnce(answers, {}, true);
  string_space::watch = nullptr;
  EXPECT_EQ(run.status, 0) << run.console;
  return seen;
}

// The most that one line's turn holds beyond what is held when it begins:
// a run of the lines before it makes the first claims of a run with it, and
// the rest are the line's (the end of a run claims nothing).
std::int64_t MeasuredPeak(const std::string& before, const std::string& line) {
  std::vector<Claimed> alone = ClaimsOf(before), with = ClaimsOf(before + line + "\r\n");
  EXPECT_GE(with.size(), alone.size());
  if (with.size() <= alone.size()) return 0;
  const std::int64_t held = with[alone.size()].before;
  std::int64_t most = 0;
  for (std::size_t i = alone.size(); i < with.size(); ++i)
    most = std::max<std::int64_t>(most, std::int64_t{with[i].before} + with[i].bytes - held);
  return most;
}

// Lines of 512 bytes with their line ends: each fills the read buffer, so
// none is read across its end, and the spaces that fill it are trimmed.
std::string Filled(const std::string& lines) {
  std::string filled;
  for (std::size_t at = 0, end; (end = lines.find("\r\n", at)) != std::string::npos; at = end + 2)
    filled += lines.substr(at, end - at) + std::string(510 - (end - at), ' ') + "\r\n";
  return filled;
}

// The conversion of the lines ahead leaves to the statements only what it
// must: after the first record, a record that takes the string space to
// its end is built and written without one claim of the statements, and
// one more answer stops both ways alike.
TEST(Differential, TheLinesAheadTakeAllThatFits) {
  auto claims = [](const std::string& answers) {
    std::vector<Claimed> seen;
    claims_seen = &seen;
    string_space::watch = NoteClaim;
    Result run = RunOnce(answers, {}, false);
    string_space::watch = nullptr;
    return std::make_pair(run.status, seen.size());
  };
  const std::string first = Filled(Entry(2));
  for (std::size_t length : {98, 300, 398, 505}) {
    SCOPED_TRACE(::testing::Message() << "answers of " << length);
    const std::size_t most = testing::LargestPassing(
        1, 400, [&](std::size_t n) { return RunOnce(first + Filled(Entry(n, length)), {}, true).status == 0; });
    EXPECT_EQ(claims(first + Filled(Entry(most, length))), claims(first));
    EXPECT_EQ(ExpectSame(first + Filled(Entry(most + 1, length)), {}).status, 1);
  }
}

// The peak that the conversion of the lines ahead reckons with is the one
// the statements reach: never below it, and no more than a few bytes above.
TEST(Differential, PeakOfALineIsWhatTheStatementsHold) {
  constexpr std::int64_t kSlack = 0;
  const unsigned seed = std::random_device()();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  const std::size_t lengths[] = {0, 1, 2, 6, 7, 30, 254, 255, 256, 257, 300, 509, 510, 511, 512};
  for (int round = 0; round < 240; ++round) {
    // A record of a few answers or of many, or none, and a line before.
    std::string before = "**********\r\n";
    std::size_t answers = round % 4 == 0 ? 0 : random() % 3 ? random() % 6 : 40 + random() % 100;
    if (answers > 0) before += "From: ROE, 01-01-90 (00:00)\r\n";
    for (std::size_t i = 0; i < answers; ++i) before += "A: " + std::string(random() % 120, 'r') + "\r\n";
    std::string last(random() % 2 ? random() % 400 : random() % 4, 'w');
    before += last + "\r\n";
    const int kind = round % 4;
    const std::string line = GeneratedLine(random, kind, lengths[random() % std::size(lengths)],
                                           std::vector<unsigned>{0, 0, 2, 20}[random() % 4]);
    SCOPED_TRACE(::testing::Message() << "line '" << line << "' after " << answers << " answers");
    std::optional<std::string> record = RunOnce(before + "**********\r\n", {}, true).target;
    ASSERT_TRUE(record.has_value());
    const std::size_t held = record->empty() ? 0 : record->size() - 2;
    const LinePeak peak = PeakOf(line, held);
    const std::int64_t bound =
        std::max<std::int64_t>(peak.Reading, std::int64_t{peak.Converting} - string_space::Occupied(last.size()));
    const std::int64_t measured = MeasuredPeak(before, line);
    EXPECT_LE(measured, bound);
    EXPECT_LE(bound, measured + kSlack);
  }
}

// The quick bound that spares most lines PeakOf is never below it: on
// generated lines of every kind, and on the lines that come nearest it
// (quotes from end to end, which each field doubles, in the longest lines).
TEST(Differential, PeakAtMostIsNeverBelowPeakOf) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  auto check = [](const std::string& line, std::size_t record) {
    const LinePeak peak = PeakOf(line, record), most = PeakAtMost(line.size(), record);
    EXPECT_LE(peak.Reading, most.Reading) << "line '" << line << "', record of " << record;
    EXPECT_LE(peak.Converting, most.Converting) << "line '" << line << "', record of " << record;
  };
  for (std::size_t record : {std::size_t{0}, std::size_t{1}, std::size_t{600}, std::size_t{32000}})
    for (std::size_t length : {0, 1, 2, 3, 7, 8, 254, 255, 256, 511, 512, 1024}) {
      const std::string quotes(length, '"');
      for (const std::string& line : {quotes, "A:" + quotes, "From: " + quotes, "From: \"," + quotes,
                                      "From: " + quotes + ", " + quotes + " (" + quotes, "  A:  " + quotes + "  "})
        check(line, record);
    }
  for (int round = 0; round < 2000; ++round)
    check(GeneratedLine(random, round % kKinds, random() % 600, std::vector<unsigned>{0, 1, 2, 20}[random() % 4]),
          random() % 2 ? random() % 200 : random() % 33000);
}

}  // namespace

std::vector<std::string> testing::DifferentialCorpus() { return Corpus(); }

}  // namespace varno
