#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/channels.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

using testing::Outcome;
using testing::RunBody;
using testing::WithoutAddresses;

std::vector<std::string> ReadAll(dos::SimDos& sim, const std::string& name = "IN.TXT") {
  std::vector<std::string> lines;
  RunBody(sim, [&] {
    OpenChannel(name, 2, kInputMode);
    while (!AtEnd(2)) lines.emplace_back(ReadLine(2).View());
  });
  return lines;
}

TEST(Lines, EndAtCrTakingAnLfAlongWhileCtrlZEndsTheFile) {
  using L = std::vector<std::string>;
  const std::string nul(1, '\0');
  struct Case {
    std::string bytes;
    L lines;
  };
  // clang-format off
  const Case cases[] = {
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"abc\r\ndef", {"abc", "def"}},
      {"abc\ndef\n", {"abc\ndef\n"}},
      {"abc\rdef", {"abc", "def"}},
      {"abc\n\rdef\r\n", {"abc\n\rdef"}},
      {"abc\n\n\rd\r", {"abc\n\n\rd"}},
      {"ab\nc\r\nd", {"ab\nc", "d"}},
      {"a" + nul + "b\r\n", {"ab"}},
      {"abc\r\n\n", {"abc", "\n"}},
      {"abc\r\n\x1Axyz", {"abc"}},
      {"ab\x1A" "cd", {"ab"}},
      {"abc\r\x1A", {"abc"}},
      {"", {}},
      {"\x1A", {}},
      {"\r\n\r\n", {"", ""}},
      {"\"q\",\tt\r\n", {"\"q\",\tt"}},
      {std::string(511, 'x') + "\r\nnext", {std::string(511, 'x'), "next"}},  // CR LF across blocks
      {std::string(700, 'y') + "\r\n", {std::string(700, 'y')}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 40)));
    dos::SimDos sim;
    sim.AddFile("C:\\IN.TXT", c.bytes);
    EXPECT_EQ(ReadAll(sim), c.lines);
  }
}

TEST(Lines, CtrlZIsAnOrdinaryByteOnADevice) {
  struct Case {
    const char* device;
    std::vector<std::string> lines;
  };
  // A disk name that DOS makes a device, and the channel device of standard
  // input, which is no disk name: the LF after a CR stays in its data.
  for (const Case& c : {Case{"CON", {"ab\032cd", "ef"}}, Case{"KYBD:", {"ab\032cd", "\nef"}}}) {
    SCOPED_TRACE(c.device);
    dos::SimDos sim;
    sim.keyboard = "ab\032cd\r\nef";  // \032 is Ctrl-Z
    EXPECT_EQ(ReadAll(sim, c.device), c.lines);
  }
}

TEST(Lines, TheEndStaysTheEnd) {
  dos::SimDos sim;
  sim.AddFile("C:\\IN.TXT", "abc\r\n");
  int before = 0, after = 0;
  std::size_t reads = 0;
  RunBody(sim, [&] {
    OpenChannel("IN.TXT", 2, kInputMode);
    ReadLine(2);
    before = AtEnd(2);
    sim.AddFile("C:\\IN.TXT", "abc\r\nmore\r\n");  // the file grows meanwhile
    reads = sim.Count("read");
    after = AtEnd(2);
    reads = sim.Count("read") - reads;
  });
  EXPECT_EQ(before, -1);
  EXPECT_EQ(after, -1);
  EXPECT_EQ(reads, 0u);
}

TEST(Lines, TheEndTestCostsNoExtraRead) {
  dos::SimDos sim;
  sim.AddFile("C:\\IN.TXT", "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(ReadAll(sim).size(), 3u);
  // One read brings the data, one more finds the end.
  EXPECT_EQ(sim.Count("read"), 2);
}

TEST(Lines, FailuresHaveTheirErrors) {
  struct Case {
    const char* what;
    std::function<void(dos::SimDos&)> set_up;
    std::function<void()> run;
    const char* error;
    dos::FaultPlan fault = {};
  };
  auto open_in = [] { OpenChannel("IN.TXT", 2, kInputMode); };
  // clang-format off
  const Case cases[] = {
      {"past the end", {}, [=] { open_in(); ReadLine(2); ReadLine(2); }, "Input past end of file"},
      {"empty file", [](dos::SimDos& s) { s.AddFile("C:\\IN.TXT", ""); }, [=] { open_in(); AtEnd(2); ReadLine(2); }, "Input past end of file"},
      {"read on output", {}, [] { OpenChannel("OUT.TXT", 3, kOutputMode); ReadLine(3); }, "Input past end of file"},
      {"read on a closed channel", {}, [] { ReadLine(4); }, "Bad file name or number"},
      {"read on 0", {}, [] { ReadLine(0); }, "Bad file name or number"},
      {"end test on output", {}, [] { OpenChannel("OUT.TXT", 3, kOutputMode); AtEnd(3); }, "Bad file mode"},
      {"end test on the console", {}, [] { OpenChannel("CONS:", 1, kOutputMode); AtEnd(1); }, "Bad file mode"},
      {"end test on 256", {}, [] { AtEnd(256); }, "Bad file name or number"},
      {"read error", {}, [=] { open_in(); AtEnd(2); }, "Path/File access error",
       {dos::FaultKind::FailingCall, 1, false, 5, 0, "read"}},
      {"read locked", {}, [=] { open_in(); ReadLine(2); }, "Permission denied",
       {dos::FaultKind::Sharing, 1, false, 5, 0, "read"}},
      {"device read error", {}, [] { OpenChannel("CON", 2, kInputMode); ReadLine(2); }, "Device I/O error",
       {dos::FaultKind::FailingCall, 1, false, 5, 0, "read"}},
      {"a line too long for the string space", [](dos::SimDos& s) { s.AddFile("C:\\IN.TXT", std::string(35000, 'x')); },
       [=] { open_in(); ReadLine(2); }, "Out of string space"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::SimDos sim;
    sim.output_is_console = false;
    sim.AddFile("C:\\IN.TXT", "x");
    if (c.set_up) c.set_up(sim);
    Outcome out = RunBody(sim, c.run, c.fault);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(WithoutAddresses(out.console), testing::Report(c.error));
  }
}

// Joining 255-character pieces needs about twice the line at once.
TEST(Lines, LongestLineIsAboutHalfTheSpace) {
  auto reads = [](std::size_t length) {
    dos::SimDos sim;
    sim.output_is_console = false;
    sim.AddFile("C:\\IN.TXT", std::string(length, 'x'));
    std::size_t got = 0;
    RunBody(sim, [&] {
      OpenChannel("IN.TXT", 2, kInputMode);
      got = ReadLine(2).View().size();
    });
    return got == length;
  };
  std::size_t longest = testing::LargestPassing(1000, 40000, reads);
  // 60,394 bytes less the channel, shared by the line and the next piece joined to it.
  EXPECT_GT(longest, 29000u);
  EXPECT_LT(longest, 30000u);
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

// The window on the bytes held gives the lines that ReadLine would take
// from them, and takes only the line it gave: any other view would leave
// the channel in the middle of a line.
TEST(Lines, TheWindowTakesOnlyTheLineItGave) {
  dos::SimDos sim;
  sim.AddFile("C:\\IN.TXT", "ab\r\ncd\r\nlast");
  std::vector<std::string> seen;
  RunBody(sim, [&] {
    OpenChannel("IN.TXT", 2, kInputMode);
    ASSERT_EQ(AtEnd(2), 0);  // the buffer is filled
    InputWindow window(2);
    EXPECT_EQ(window.Ahead(), "ab");
    const std::string copy = "cd";
    window.Pass(window.Ahead());
    EXPECT_EQ(window.Ahead(), "cd");
    EXPECT_DEATH(window.Pass(copy), "");
    EXPECT_DEATH(window.Pass(window.Ahead().substr(0, 1)), "");
    window.Pass(window.Ahead());
    EXPECT_EQ(window.Ahead().data(), nullptr);  // no CR LF after it
    EXPECT_TRUE(window.Held());
    seen.emplace_back(ReadLine(2).View());
    EXPECT_FALSE(window.Held());
    EXPECT_EQ(InputWindow(1).Ahead().data(), nullptr);  // not an input channel
  });
  EXPECT_EQ(seen, std::vector<std::string>{"last"});
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

// Once the channel has moved on, a line that the window gave is no longer
// the next one, though the next block may put bytes at the same place of
// the buffer: a short block, or a line of the same length.
TEST(Lines, TheWindowTakesNoLineAfterTheChannelMoved) {
  const std::string line(510, 'x');
  for (const std::string& next : {std::string("ab"), std::string(510, 'y') + "\r\n"}) {
    SCOPED_TRACE(next.size());
    dos::SimDos sim;
    sim.AddFile("C:\\IN.TXT", line + "\r\n" + next);
    RunBody(sim, [&] {
      OpenChannel("IN.TXT", 2, kInputMode);
      ASSERT_EQ(AtEnd(2), 0);
      InputWindow window(2);
      const std::string_view given = window.Ahead();
      ASSERT_EQ(given, line);
      ReadLine(2);             // the line, read by the statement instead
      ASSERT_EQ(AtEnd(2), 0);  // and the next block read to the same place
      EXPECT_DEATH(window.Pass(given), "");
    });
  }
}

}  // namespace
}  // namespace varno
