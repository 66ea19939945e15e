// The two corners of a gathered write on the real binary: a write that
// fails after a given byte of the mail-merge file, and a small disk that
// the console's file shares with it. Each run with held blocks (the console
// redirected to a file) must end as the same run writing block by block:
// the console passed for the terminal (by the tests' own shim, which also
// fails the writes), so that its bytes still reach a file. Where another
// build is under test (varno.exe under wine, whose host calls go through
// the same C library and the same shim), its runs with held blocks must end
// as this build's runs writing block by block.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/binary.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

const char kWait[] = "Hit any key to return to system";

// Entries of three lines (one dot each) whose records are 64 bytes, eight
// to a block.
constexpr std::size_t kRecord = 64, kBlock = 512, kLinesPerEntry = 3;
std::string Entries(std::size_t count) {
  std::string answers;
  for (std::size_t i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    answers +=
        "**********\r\nFrom: ROE, 10-11-89 (12:34)\r\nA: " + std::string(35 - number.size(), '0') + number + "\r\n";
  }
  return answers;
}

// Another build than this one is under test.
bool OtherBuild() {
  const char* other = std::getenv("VARNO_BINARY_UNDER_TEST");
  return other && *other;
}

// Block by block: this build, the console passed for the terminal. Held:
// the build under test, the console on a file.
RunOptions Shimmed(std::vector<std::string> environment, bool block_by_block) {
  RunOptions options;
  // the sanitizers' runtime must come first, and the shim is not built with it
  if (block_by_block || !OtherBuild()) options.binary = VARNO_PLAIN_BINARY;
  environment.push_back(std::string("LD_PRELOAD=") + VARNO_FAIL_SHIM);
  environment.push_back("VARNO_FAIL_FILE=out.txt");
  if (block_by_block) environment.push_back("VARNO_CONSOLE_TERMINAL=1");
  options.environment = std::move(environment);
  return options;
}

struct Ended {
  int status;
  std::string console, file;
  bool gathered;  // a write to the file took more than a block
};

Ended RunTo(const std::filesystem::path& dir, RunOptions options) {
  std::filesystem::remove(dir / "out.txt");
  TempDir marks;
  options.environment.push_back("VARNO_GATHERED_MARK=" + (marks.path() / "gathered").string());
  BinaryRun run = RunVarnoBinary({"in.txt", "out.txt"}, dir, options);
  std::string file;
  if (std::filesystem::exists(dir / "out.txt")) {
    std::ifstream in(dir / "out.txt", std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return {run.status, run.out, file, std::filesystem::exists(marks.path() / "gathered")};
}

// The terminal adds a CR before every LF it is given.
std::string Written(std::string seen) {
  for (std::size_t at = seen.find("\r\r\n"); at != std::string::npos; at = seen.find("\r\r\n", at)) seen.erase(at, 1);
  return seen;
}

std::size_t DotsOf(const std::string& console) {
  const std::string head = "Writing to OUT.TXT ...\r\n";
  std::size_t at = console.find(head);
  if (at == std::string::npos) return std::string::npos;
  at += head.size();
  return console.find_first_not_of('.', at) - at;
}

// What writing block by block leaves when the file's writes fail from byte
// `at` on: the file holds the bytes before it (the whole blocks before the
// failing one, and the share of it that the file system took); the block
// goes when the record holding the first byte after it is written, on the
// first line of the next entry, so the console shows the dots up to that
// line and then the report; the last block goes as the file is closed,
// after the run's "Complete.".
TEST(GatheredCorners, AWriteFailingAfterNBytesEndsAsBlockByBlock) {
  constexpr std::size_t kEntries = 2000;  // 250 blocks: a gathered write of 127, then one of the rest
  const std::string answers = Entries(kEntries);
  TempDir dir;
  dir.Write("in.txt", answers);
  const Ended whole = RunTo(dir.path(), Shimmed({}, false));
  ASSERT_EQ(whole.status, 0);
  EXPECT_TRUE(whole.gathered);
  const std::size_t size = whole.file.size();
  ASSERT_EQ(size, (kEntries - 1) * kRecord);  // the last entry, which no line ends, is left out
  const std::string head = whole.console.substr(0, whole.console.find("Writing to OUT.TXT ...\r\n") + 24);
  struct Error {
    int number;
    const char* report;
  };
  // Wine reads EIO as a drive that is not ready, before the Windows layer
  // sees it: there only the error that both builds are given alike.
  const Error both[] = {{EIO, "Device I/O error"}, {EPERM, "Path/File access error"}};
  const std::vector<Error> errors(OtherBuild() ? both + 1 : both, std::end(both));
  // Block edges and inside blocks, in the first gathered write, across its
  // end, in the second and in the blocks held at the end; some also on a
  // pseudo-terminal, where the run waits for a key at its end.
  struct Point {
    std::size_t at;
    bool on_terminal;
  };
  // clang-format off
  const Point points[] = {
      {0, false}, {1, false}, {511, false}, {512, false}, {513, true}, {3 * 512 + 100, false}, {64 * 512, false},
      {126 * 512, false}, {126 * 512 + 1, true}, {127 * 512 - 1, false}, {127 * 512, false}, {127 * 512 + 1, false},
      {128 * 512, false}, {200 * 512 + 37, true}, {249 * 512, false}, {size - 100, false}, {size - 1, false},
  };
  // clang-format on
  for (const Error& error : errors)
    for (const auto [at, on_terminal] : points) {
      SCOPED_TRACE(::testing::Message() << "errno " << error.number << " after " << at << " bytes");
      std::vector<std::string> failing = {"VARNO_FAIL_FILE=out.txt", "VARNO_FAIL_AFTER=" + std::to_string(at),
                                          "VARNO_FAIL_ERRNO=" + std::to_string(error.number)};
      const Ended held = RunTo(dir.path(), Shimmed(failing, false));
      const Ended one_by_one = RunTo(dir.path(), Shimmed(failing, true));
      EXPECT_EQ(held.status, one_by_one.status);
      EXPECT_EQ(held.console, one_by_one.console);
      EXPECT_EQ(held.file, one_by_one.file);
      EXPECT_TRUE(held.gathered);
      EXPECT_FALSE(one_by_one.gathered);
      if (on_terminal && !OtherBuild()) {  // the console passed off as the terminal is what a terminal shows
        std::filesystem::remove(dir.path() / "out.txt");
        failing.push_back(std::string("LD_PRELOAD=") + VARNO_FAIL_SHIM);
        PtyRun terminal({"in.txt", "out.txt"}, dir.path(), "", Job::None, VARNO_PLAIN_BINARY, failing);
        ASSERT_TRUE(terminal.WaitFor(kWait, 30s)) << terminal.seen();
        // Past the pause, which discards the keys typed in it, however late
        // the run gets there.
        ASSERT_TRUE(terminal.ReadingAKey(30s)) << terminal.seen();
        terminal.Send("x");
        ASSERT_TRUE(terminal.Ended(10s));
        EXPECT_EQ(terminal.status(), one_by_one.status);
        EXPECT_EQ(Written(terminal.seen()), one_by_one.console + "\r\n" + kWait + "\r\n");
        EXPECT_EQ(dir.Read("out.txt"), one_by_one.file);
      }
      // and the model
      const std::size_t block = at / kBlock, next = (block + 1) * kBlock / kRecord;
      const std::size_t dots = next < kEntries - 1 ? (next + 1) * kLinesPerEntry + 1 : kEntries * kLinesPerEntry;
      EXPECT_EQ(held.status, 1);
      EXPECT_EQ(held.file, whole.file.substr(0, at));
      EXPECT_EQ(held.console.substr(0, head.size()), head);
      EXPECT_EQ(DotsOf(held.console), dots);
      const std::string report = std::string(dots, '.') + (next < kEntries - 1 ? "" : "\r\nComplete.\r\n") + "\r\n" +
                                 error.report + " in module VARNO10  at address ";
      EXPECT_EQ(held.console.substr(head.size(), report.size()), report);
    }
}

// A tmpfs of a few pages in a temporary directory, unmounted at the end;
// empty where the host does not let the test mount one.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    if (geteuid() != 0) return;
    path_ = dir_.path() / "disk";
    std::filesystem::create_directory(path_);
    std::string size = "size=" + std::to_string(bytes);
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) path_.clear();
  }
  ~SmallDisk() {
    if (!path_.empty()) umount(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

// The console's file and the mail-merge file on one small disk that fills
// in the middle of the run, at several places: the run with held blocks
// stops where, and as, block by block stops, with the same console and
// file, whichever of the two files the full disk cuts.
TEST(GatheredCorners, ADiskSharedWithTheConsoleFillsAsBlockByBlock) {
  const std::string answers = Entries(6000);  // 384,000 bytes of records, 18,000 dots
  std::string records;
  for (std::size_t i = 0; i + 1 < 6000; ++i) {
    std::string number = std::to_string(i);
    records += "\"ROE\",\"10-11-89\",\"12:34\",\"" + std::string(35 - number.size(), '0') + number + "\"\r\n";
  }
  const std::size_t rooms[] = {16 * 1024, 100 * 1024, 200 * 1024, 300 * 1024, 380 * 1024};
  for (std::size_t room : rooms) {
    SCOPED_TRACE(::testing::Message() << room << " bytes left beside the answer file");
    SmallDisk disk(answers.size() + room);
    if (disk.path().empty())
      GTEST_SKIP() << "No small disk to fill: this host does not let the test mount a tmpfs (it needs root)";
    { std::ofstream(disk.path() / "in.txt", std::ios::binary) << answers; }
    const Ended held = RunTo(disk.path(), Shimmed({}, false));
    const Ended one_by_one = RunTo(disk.path(), Shimmed({}, true));
    // Blocks are held only while the disk has room for twice a gathered
    // write and its console bytes, some 160 KB.
    EXPECT_EQ(held.gathered, room >= 200 * 1024);
    EXPECT_FALSE(one_by_one.gathered);
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.status, one_by_one.status);
    EXPECT_EQ(held.console, one_by_one.console);
    EXPECT_EQ(held.file, one_by_one.file);
    EXPECT_EQ(held.file, records.substr(0, held.file.size()));
    EXPECT_LT(held.file.size(), records.size());
  }
}

}  // namespace
}  // namespace varno::testing
