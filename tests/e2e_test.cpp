// The real binary in temporary directories: exact console bytes, exit
// statuses and files, on the host's own files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/binary.hpp"
#include "tests/expected.hpp"

namespace varno::testing {
namespace {

// The error a report names, or nothing when the run made no report.
std::string ReportedError(const std::string& console) {
  // The error stands between the last line break before the marker and the marker itself:
  // "\r\nDisk full in module VARNO10  at address " gives "Disk full". The report has to begin on a
  // line of its own for this to work.
  std::size_t at = console.find(" in module VARNO10  at address ");
  if (at == std::string::npos) return "";
  std::size_t start = console.rfind("\r\n", at);
  return console.substr(start + 2, at - start - 2);
}

TEST(Binary, ConvertsThreeEntriesIntoThreeRecords) {
  TempDir dir;
  dir.Write("in.txt", kExample);
  BinaryRun run = RunVarnoBinary({"in.txt", "out.txt"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + "Reading from IN.TXT ...\r\nWriting to OUT.TXT ...\r\n........\r\nComplete.\r\n");
  EXPECT_EQ(dir.Read("out.txt"), kExampleRecords);
  // The console shows the names in upper case, but the host's file keeps the typed case. This
  // check needs a file system that tells the two apart.
  EXPECT_FALSE(dir.Has("OUT.TXT"));  // created as typed
  EXPECT_EQ(run.err, "");
}

// The option may change how the source is opened, but not a byte of the result; the console is not
// compared here.
TEST(Binary, SharedReadingGivesTheSameRecords) {
  TempDir dir;
  dir.Write("in.txt", kExample);
  BinaryRun run = RunVarnoBinary({"-s", "in.txt", "out.txt"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("out.txt"), kExampleRecords);
}

TEST(Binary, SampleGivesItsMailMergeFile) {
  TempDir dir;
  std::filesystem::path samples = std::filesystem::path(VARNO_SOURCE_DIR) / "samples";
  BinaryRun run = RunVarnoBinary({(samples / "answers.txt").string(), "sample.mm"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // Read in binary mode, so the comparison covers the CR LF line ends as well.
  std::ifstream expected(samples / "answers.mm", std::ios::binary);
  std::string want((std::istreambuf_iterator<char>(expected)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dir.Read("sample.mm"), want);
}

// A file that cannot grow (here: the host's file-size limit) is a full
// disk: the report, and every block written before it in the file.
TEST(Binary, FullDiskKeepsTheBlocksBeforeIt) {
  TempDir dir;
  std::string answers, expected;
  // The records take 19 bytes for one digit, 20 for two and 21 for three: 190 + 1800 + 6300 = 8290
  // bytes, about four times the limit set below.
  for (int i = 0; i < 400; ++i) {
    answers += "A: answer number " + std::to_string(i) + "\r\n*\r\n";
    expected += "\"answer number " + std::to_string(i) + "\"\r\n";
  }
  dir.Write("in.txt", answers);
  RunOptions limited;
  limited.file_size_limit = 2048;
  BinaryRun run = RunVarnoBinary({"in.txt", "out.txt"}, dir.path(), limited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReportedError(run.out), "Disk full");
  // The first 100 records fill 1990 bytes and two more reach 2032, so the limit of 2048 falls 16
  // bytes into record 102. The file is expected to be used up to that byte and not to end at a
  // whole record.
  EXPECT_EQ(dir.Read("out.txt"), expected.substr(0, 2048));
}

// Status 2 stands for a wrong command line, status 1 for a source that cannot be found. The
// directory is empty in each case, so the option errors for in.txt also show that options are
// judged before the source is looked for.
TEST(Binary, StopsWithTheirStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string tail;  // the end of the console
  };
  // clang-format off
  const Case cases[] = {
      {{}, 2, "    -x Excludes User Name, Date and Time from output\r\n"},
      {{"one"}, 2, "    -x Excludes User Name, Date and Time from output\r\n"},
      {{"a", "b", "c", "d"}, 2, "    -x Excludes User Name, Date and Time from output\r\n"},
      {{"-q", "in.txt", "out.txt"}, 2, "ERROR: Unknown option (Q).\r\n"},
      {{"-ao", "in.txt", "out.txt"}, 2, "ERROR: Appending (-a) and overwriting (-o) are mutually exclusive.\r\n"},
      {{"none.txt", "out.txt"}, 1, "ERROR: Unable to locate source file [NONE.TXT].\r\n"},
      {{"", "out.txt"}, 1, "ERROR: Unable to locate source file [].\r\n"},
      {{"my answers.txt", "out.txt"}, 1, "ERROR: Unable to locate source file [MY ANSWERS.TXT].\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    BinaryRun run = RunVarnoBinary(c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    // Without this stop, a console shorter than the tail would make the subtraction below wrap,
    // and substr would throw instead of giving a readable failure.
    ASSERT_GE(run.out.size(), c.tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.tail.size()), c.tail);
    EXPECT_TRUE(run.out.starts_with(kBanner));
  }
}

TEST(Binary, HostFilesGiveTheirErrors) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string report;
  };
  // clang-format off
  const Case cases[] = {
      {"missing path", {"in.txt", "nodir/out.txt"}, "Path not found"},
      {"read-only target", {"in.txt", "ro.txt"}, "Path/File access error"},
      {"read-only target, append", {"-a", "in.txt", "ro.txt"}, "Path/File access error"},
      {"same file twice", {"in.txt", "in.txt"}, "File already open"},
      {"same file twice, append", {"-a", "in.txt", "./IN.TXT"}, "File already open"},
      {"a wildcard", {"in.txt", "*.mm"}, "Bad file name"},
      {"a long typed name", {"in.txt", "longoutput.txt"}, "Bad file name"},
      {"a long name on the host", {"longanswers.txt", "out.txt"}, "Bad file name"},
      {"replacing NUL", {"in.txt", "nul"}, "File not found"},
      {"replacing /dev/null", {"in.txt", "/dev/null"}, "File not found"},
      {"a full device", {"-a", "in.txt", "/dev/full"}, "Device I/O error"},
      {"a printer", {"in.txt", "prn"}, "Device timeout"},
      {"PIPE:", {"in.txt", "pipe:"}, "Device unavailable"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.txt", kExample);
    dir.Write("longanswers.txt", kExample);
    dir.Write("ro.txt", "old\r\n");
    // Mode 0444 takes the right to write from the owner too, so that replacing and appending both
    // meet a file they may not change.
    chmod((dir.path() / "ro.txt").c_str(), 0444);
    BinaryRun run = RunVarnoBinary(c.args, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReportedError(run.out), c.report) << run.out;
    // This matters most when the source is also the target: opening it for output must not have
    // emptied it.
    EXPECT_EQ(dir.Read("in.txt"), kExample);
    EXPECT_EQ(dir.Read("ro.txt"), "old\r\n");
  }
  // Replacing a file could mean deleting it and making a new one. After the /dev/null case the
  // name must still be a character device and not an ordinary file.
  struct stat st;
  EXPECT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A directory gets the same message as a missing file, and the run stops before the "Reading from"
// line.
TEST(Binary, DirectoryIsNoAnswerFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  BinaryRun run = RunVarnoBinary({"sub", "out.txt"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "ERROR: Unable to locate source file [SUB].\r\n");
}

TEST(Binary, DevicesByName) {
  TempDir dir;
  dir.Write("in.txt", "A: x\r\n*\r\n");
  BinaryRun cons = RunVarnoBinary({"in.txt", "cons:"}, dir.path());
  // The two dots are for the two input lines. The record goes to the same console, so it follows
  // them on their line.
  EXPECT_EQ(cons.out, kBanner + "Reading from IN.TXT ...\r\nWriting to CONS: ...\r\n..\"x\"\r\n\r\nComplete.\r\n");
  BinaryRun nul = RunVarnoBinary({"-a", "in.txt", "NUL.TXT"}, dir.path());
  EXPECT_EQ(nul.out, kBanner + "Reading from IN.TXT ...\r\nAppending to NUL.TXT ...\r\n..\r\nComplete.\r\n");
  // A device name does not excuse a missing directory in front of it, so this source is refused.
  BinaryRun empty = RunVarnoBinary({"sub/nul", "out.txt"}, dir.path());  // no such directory
  EXPECT_EQ(empty.status, 1);
  // NUL.TXT is still the device NUL in spite of its extension, so the append above must leave no
  // such file behind.
  EXPECT_FALSE(dir.Has("NUL.TXT"));
}

TEST(Binary, AppendOnHostFiles) {
  const std::string tail50(50, 't');
  const std::string rec = "\"x\"\r\n";  // 5 bytes written
  for (const AppendCase& c : AppendCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.txt", "A: x\r\n*\r\n");
    dir.Write("mm.txt", c.old);
    EXPECT_EQ(RunVarnoBinary({"-a", "in.txt", "mm.txt"}, dir.path()).status, 0);
    EXPECT_EQ(dir.Read("mm.txt"), c.kept + rec);
  }
  // The answer has no closing line of asterisks, so no record is completed. Then even the old
  // Ctrl-Z and the 50 bytes after it must stay, while a written record takes their place.
  TempDir dir;  // nothing written: the file stays as it was
  dir.Write("in.txt", "A: x\r\n");
  dir.Write("mm.txt", "old\x1A" + tail50);
  EXPECT_EQ(RunVarnoBinary({"-a", "in.txt", "mm.txt"}, dir.path()).status, 0);
  EXPECT_EQ(dir.Read("mm.txt"), "old\x1A" + tail50);
}

// A file of `size` bytes that holds `tail` at its end and a hole before it.
void MakeSparse(const std::filesystem::path& path, std::uint64_t size, const std::string& tail) {
  // ftruncate sets the size without storing data, and pwrite puts the tail in the last bytes, so
  // files of several GiB cost hardly any disk. The size must be at least that of the tail. A
  // failed ASSERT leaves only this function; the test that called it goes on.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(fd);
}

// What a sparse file holds: its size, where its data begins, and the bytes
// from there to its end (all before is a hole, so zeros), with the time it
// was last written.
struct Sparse {
  std::uint64_t size = 0, data = 0;
  std::string bytes;
  std::int64_t written_ns = 0;
  // The time is compared too, so a file that was rewritten with the same bytes does not count as
  // left alone.
  bool operator==(const Sparse&) const = default;
};
Sparse SparseOf(const std::filesystem::path& path) {
  Sparse s;
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.written_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Finds the first stored byte, so that only the end of a huge file is read. The file system must
  // report holes: one that does not answers 0, and the whole file would be read.
  off_t data = lseek(fd, 0, SEEK_DATA);
  s.data = data < 0 ? s.size : static_cast<std::uint64_t>(data);
  s.bytes.resize(s.size - s.data);
  // A failed or short read leaves "?", which is shorter than any tail the test looks for and so
  // cannot pass for one.
  if (pread(fd, s.bytes.data(), s.bytes.size(), data) != static_cast<ssize_t>(s.bytes.size())) s.bytes = "?";
  close(fd);
  return s;
}

// DOS's positions are 32 bits: append works up to 4 GiB - 1, and a file
// that DOS cannot address (4 GiB or more) is refused and left as it was.
TEST(Binary, AppendReachesEveryPositionOfThirtyTwoBits) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const std::string rec = "\"x\"\r\n", old = "old\r\n", eof = "\x1A";
  const std::string appending = kBanner + "Reading from IN.TXT ...\r\nAppending to BIG.MM ...\r\n";
  // The new record is 5 bytes and the largest file 4 GiB - 1. From 2 GiB + 3 it ends at 2 GiB + 8.
  // At 3 GiB it begins on the Ctrl-Z, one byte earlier, and ends at 3 GiB + 4. At 4 GiB - 3 only 2
  // of its bytes fit, and over a Ctrl-Z at 4 GiB - 2 only one; both runs print "Complete." and
  // then report a full disk.
  struct Case {
    const char* what;
    std::uint64_t size;
    std::string tail;  // the file's last bytes
    std::string console;
    std::uint64_t size_after;  // 0: the file is left as it was
    std::string tail_after;
    int status = 0;
  };
  // clang-format off
  const Case cases[] = {
      {"past 2 GiB", 2 * kGiB + 3, old, appending + "..\r\nComplete.\r\n", 2 * kGiB + 8, old + rec},
      {"between 2 and 4 GiB, over its Ctrl-Z", 3 * kGiB, old + eof, appending + "..\r\nComplete.\r\n",
       3 * kGiB - 1 + rec.size(), old + rec},
      {"a Ctrl-Z at 4 GiB - 2: its place is the last byte", 4 * kGiB - 1, old + eof,
       appending + "..\r\nComplete.\r\n" + Report("Disk full"), 4 * kGiB - 1, old + rec.substr(0, 1), 1},
      {"a record that would end past 4 GiB - 1", 4 * kGiB - 3, old, appending + "..\r\nComplete.\r\n" + Report("Disk full"),
       4 * kGiB - 1, old + rec.substr(0, 2), 1},
      {"4 GiB", 4 * kGiB, old + eof, appending + Report("Path/File access error"), 0, "", 1},
      {"past 4 GiB", 5 * kGiB + 7, old + eof, appending + Report("Path/File access error"), 0, "", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.txt", "A: x\r\n*\r\n");
    MakeSparse(dir.path() / "big.mm", c.size, c.tail);
    Sparse before = SparseOf(dir.path() / "big.mm");
    BinaryRun run = RunVarnoBinary({"-a", "in.txt", "big.mm"}, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(WithoutAddresses(run.out), c.console);
    Sparse after = SparseOf(dir.path() / "big.mm");
    if (c.size_after == 0) {
      EXPECT_TRUE(after == before) << after.size << " bytes";
    } else {
      EXPECT_EQ(after.size, c.size_after);
      // Data is stored in blocks, so it may begin somewhat before the tail. A write at a low
      // position, as from an offset cut to fewer bits, would move the start of the data far below
      // this bound.
      EXPECT_GE(after.data, c.size_after - 8192) << "nothing is written before the tail";
      ASSERT_GE(after.bytes.size(), c.tail_after.size());
      EXPECT_EQ(after.bytes.substr(after.bytes.size() - c.tail_after.size()), c.tail_after);
      // The first byte that is not zero must be the first of the tail, so nothing stray lies
      // between the hole and the old text.
      EXPECT_EQ(after.bytes.find_first_not_of('\0'), after.bytes.size() - c.tail_after.size());
    }
    std::vector<std::string> names;
    // A directory is listed in no fixed order, hence the sort. The exact list shows that the run
    // left no extra file behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.mm", "in.txt"}));
    EXPECT_EQ(dir.Read("in.txt"), "A: x\r\n*\r\n");
  }
}

TEST(Binary, LongHostNames) {
  TempDir top("varno long directory");
  std::filesystem::path docs = top.path() / "documents";
  std::filesystem::create_directories(docs / "christopher");
  std::ofstream(docs / "christopher" / "Answers.txt", std::ios::binary) << kExample;
  // The directory `documents` is DOCUME~1, and DOCUMENT.S by the full-name rules.
  BinaryRun run = RunVarnoBinary({"christopher/answers.txt", (docs / "christopher" / "out.txt").string()}, docs);
  EXPECT_EQ(run.status, 0) << run.out;
  std::ifstream out(docs / "christopher" / "out.txt", std::ios::binary);
  std::string line;
  std::getline(out, line);
  // getline drops the line feed but not the carriage return, which is why the expected line ends
  // in \r.
  EXPECT_EQ(line, "\"JOHN DOE\",\"10-11-89\",\"12:34\",\"Blue sky\",\"\"\r");
}

TEST(Binary, ClosedPipeDoesNotEndTheRun) {
  TempDir dir;
  std::string answers;
  for (int i = 0; i < 20000; ++i) answers += "A: " + std::to_string(i) + "\r\n*\r\n";
  dir.Write("in.txt", answers);
  // head leaves after one byte, so the run is still printing its dots, two for each of 20000
  // entries, when the pipe closes. The shell returns head's status, so the check below says
  // nothing about the binary; the complete output file does.
  std::string cmd = "cd '" + dir.path().string() + "' && " + BinaryCommand() + " in.txt out.txt | head -c 1 >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "\"" + std::to_string(i) + "\"\r\n";
  EXPECT_EQ(dir.Read("out.txt"), expected);
}

TEST(Binary, CsvReaderGetsTheFields) {
  if (std::system("python3 -c 'import csv' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  dir.Write("in.txt",
            "From: O'BRIEN, PAT, 10-11-89 (12:34)\r\n"
            "A: say \"hi\", then \"bye\"\r\n"
            "A: \"\r\n"
            "A: a,b,,c\r\n"
            "**********\r\n"
            "\"A:\" yes\r\n"
            "A:\r\n"
            "**********\r\n");
  ASSERT_EQ(RunVarnoBinary({"in.txt", "out.csv"}, dir.path()).status, 0);
  std::string cmd = "cd '" + dir.path().string() +
                    "' && python3 -c \"import csv,sys; [print(repr(r)) for r in csv.reader(open('out.csv', "
                    "newline=''))]\" > fields.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The name ends at the first comma, so the date field gets the next eight characters, 'PAT,
  // 10-'. Commas and quotes inside an answer must come back as one field. In the second entry the
  // first two characters of the line are dropped, which leaves ':" yes', and a bare "A:" gives an
  // empty field.
  EXPECT_EQ(dir.Read("fields.txt"),
            "[\"O'BRIEN\", 'PAT, 10-', '12:34', 'say \"hi\", then \"bye\"', '\"', 'a,b,,c']\n"
            "[':\" yes', '']\n");
}

// Random option words, names and answer files never crash or hang the
// binary, and every run ends with one of its own ends.
TEST(Binary, RandomInputEndsCleanly) {
  // The seed is fixed, so a failing round comes back when the same build runs again.
  std::mt19937 rng(20261222);
  // Gives 0 to n - 1, so n must be at least 1.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string pieces[] = {
      "From: ", "FROM:", "A: ", "a:",   "**********", "** **", "\"",  ",", "(", " ", "\t", std::string(1, '\0'),
      "\x1A",   "\r",    "\n",  "\r\n", "x",          "é",     "\xFF"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    std::string answers;
    int lines = pick(60);
    for (int l = 0; l < lines; ++l) {
      int parts = pick(8);
      for (int p = 0; p < parts; ++p) answers += pieces[pick(std::size(pieces))];
      // About one part list in twenty gets up to 2999 copies of one character, to go past the
      // usual length of a line. The index stays within the five characters, so the closing zero is
      // not picked.
      if (pick(20) == 0) answers += std::string(pick(3000), "ab ,\""[pick(5)]);
      answers += "\r\n";
    }
    if (round % 5 == 0) {  // plain random bytes
      answers.clear();
      for (int i = pick(2000); i > 0; --i) answers.push_back(static_cast<char>(rng()));
    }
    dir.Write("in.txt", answers);
    std::vector<std::string> args;
    const char* words[] = {"-a",      "-u",   "-x", "-s", "-o", "-aux",  "\"",  "\"a b", "-",      "in.txt",
                           "out.txt", "x\"y", "",   "  ", "-q", "CONS:", "NUL", "a:b",   "in.txt", "out.txt"};
    int count = pick(5);
    for (int w = 0; w < count; ++w) args.push_back(words[pick(std::size(words))]);
    // Even rounds use a valid command line, with "-", "-a", "-au" or "-aux", so that at least half
    // of the answer files are really converted and do not stop at a wrong option.
    if (round % 2 == 0) args = {"-" + std::string("auxs").substr(0, pick(4)), "in.txt", "out.txt"};
    BinaryRun run = RunVarnoBinary(args, dir.path());
    EXPECT_LT(run.status, 3) << run.out;
    EXPECT_EQ(run.err, "") << "sanitizers or crashes speak here";
    bool complete = run.out.ends_with("Complete.\r\n");
    // Status 0 and a last line of "Complete." must come together: neither may appear without the
    // other.
    EXPECT_EQ(run.status == 0, complete) << run.out;
    // The other ends are an error message that closes with a full stop, the usage text, whose last
    // word is "output", or a run-time report.
    EXPECT_TRUE(complete || run.out.ends_with(".\r\n") || run.out.ends_with("output\r\n") ||
                !ReportedError(run.out).empty())
        << run.out;
  }
}

TEST(Binary, LongRunIsExact) {
  TempDir dir;
  std::string answers, expected;
  std::mt19937 rng(7);
  const int entries = 100000;
  for (int i = 0; i < entries; ++i) {
    std::string name = "CALLER " + std::to_string(rng() % 100000);
    std::string answer = "answer " + std::to_string(i) + (i % 7 == 0 ? ", with \"quotes\"" : "");
    answers += "From: " + name + ", 10-11-89 (12:34)\r\nQuestion?\r\nA: " + answer + "\r\n**********\r\n";
    std::string quoted = answer;
    // Doubles each quote as CSV wants it. In entry 0 the first quote is at 15; the insertion makes
    // it a pair at 15 and 16, and the search goes on at 17. A step of 1 would find the same quote
    // again without end.
    for (std::size_t at = quoted.find('"'); at != std::string::npos; at = quoted.find('"', at + 2))
      quoted.insert(at, 1, '"');
    expected += "\"" + name + "\",\"10-11-89\",\"12:34\",\"" + quoted + "\"\r\n";
  }
  dir.Write("in.txt", answers);
  BinaryRun run = RunVarnoBinary({"in.txt", "out.txt"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // Each entry has four input lines, and each line gives a dot: 400000 in all.
  EXPECT_EQ(run.out, kBanner + "Reading from IN.TXT ...\r\nWriting to OUT.TXT ...\r\n" + std::string(entries * 4, '.') +
                         "\r\nComplete.\r\n");
  // Compared as a plain truth value, since a failing EXPECT_EQ would print both texts, each
  // several megabytes long.
  EXPECT_TRUE(dir.Read("out.txt") == expected);
}

}  // namespace
}  // namespace varno::testing
