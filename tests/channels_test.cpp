/*
 * Exercises the runtime's numbered channels and its ways of ending a run on a simulated DOS. A
 * test first sets up a dos::SimDos (files, version, free space, what is redirected), then hands
 * RunBody a lambda that makes the runtime calls, and checks status, console bytes and files
 * afterwards. Expected reports either drop the address or rebuild it from the source line of the
 * failing statement, so the layout of those bodies matters. One test stands apart: it compares
 * source directories on disk with the list of files that have a report segment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

using testing::Outcome;
using testing::ReportLine;
using testing::RunBody;
using testing::WithoutAddresses;

std::string Address(int segment, int line) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", segment, line);
  return buffer;
}

void OpenConsole() { OpenChannel("CONS:", 1, kOutputMode); }

TEST(Channels, LowestFreeChannelCountsUp) {
  dos::SimDos sim;
  sim.AddFile("C:\\IN.TXT", "");
  int first = 0, second = 0, third = 0, after_close = 0;
  RunBody(sim, [&] {
    first = LowestFreeChannel();
    OpenChannel("CONS:", first, kOutputMode);
    second = LowestFreeChannel();
    OpenChannel("IN.TXT", second, kInputMode);
    third = LowestFreeChannel();
    // Channel 2 stays open, so this leaves a gap below it: the next answer must be 1 again, not 3.
    CloseChannels({1});
    after_close = LowestFreeChannel();
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(third, 3);
  EXPECT_EQ(after_close, 1);
}

TEST(Channels, ChannelErrorsStopTheRun) {
  // Only the last statement of a body may fail. The ones before it set the scene and must succeed,
  // or the report would be another one.
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {"empty name", [] { OpenChannel("", 2, kOutputMode); }, "Bad file name or number"},
      {"channel 0", [] { OpenChannel("CONS:", 0, kOutputMode); }, "Bad file name or number"},
      {"channel -1", [] { OpenChannel("CONS:", -1, kOutputMode); }, "Bad file name or number"},
      {"channel 256", [] { OpenChannel("CONS:", 256, kOutputMode); }, "Bad file name or number"},
      {"channel open", [] { OpenConsole(); OpenChannel("CONS:", 1, kOutputMode); }, "File already open"},
      {"PIPE:", [] { OpenChannel("PIPE:", 2, kInputMode); }, "Device unavailable"},
      {"KYBD: for output", [] { OpenChannel("KYBD:", 2, kOutputMode); }, "Bad file mode"},
      {"CONS: for input", [] { OpenChannel("cons:xyz", 2, kInputMode); }, "Bad file mode"},
      {"CONS: for append", [] { OpenChannel("CONS:", 2, kAppendMode); }, "Bad file mode"},
      {"SCRN: for input", [] { OpenChannel("SCRN:", 2, kInputMode); }, "Bad file mode"},
      {"LPT1: for input", [] { OpenChannel("LPT1:", 2, kInputMode); }, "Bad file mode"},
      {"LPT1: with bad settings", [] { OpenChannel("LPT1:XYZ", 2, kOutputMode); }, "Bad file name"},
      {"LPT2: has no printer", [] { OpenChannel("LPT2:", 2, kOutputMode); }, "Device timeout"},
      {"COM1: has no port", [] { OpenChannel("COM1:", 2, kInputMode); }, "Device timeout"},
      {"print on 0", [] { PrintText(0, "x"); }, "Bad file name or number"},
      {"print on 256", [] { PrintLine(256, "x"); }, "Bad file name or number"},
      {"print on a closed channel", [] { PrintLine(7, "x"); }, "Bad file name or number"},
      {"print on input", [] { OpenChannel("KYBD:", 2, kInputMode); PrintText(2, "x"); }, "Bad file mode"},
      {"number without a text", [] { FatalError(1); }, "Unprintable error"},
      {"another one", [] { FatalError(12); }, "Unprintable error"},
      {"out of memory", [] {
         // Both texts must stay in scope while the channel is opened. Together they hold 60,300
         // characters, and it is the opening that then runs short, which reports "Out of memory"
         // rather than "Out of string space".
         Text hog = Repeat(30150, "x");
         Text more = Repeat(30150, "y");
         OpenChannel("CONS:", 2, kOutputMode);
       }, "Out of memory"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::SimDos sim;
    // With output redirected a fatal error does not wait for a key, so the console holds the
    // report alone.
    sim.output_is_console = false;
    Outcome out = RunBody(sim, c.run);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(WithoutAddresses(out.console), testing::Report(c.text));
  }
}

TEST(Channels, SharedInputNeedsDos3) {
  dos::SimDos sim;
  sim.version = {2, 10};
  sim.output_is_console = false;
  // The file exists, so the refusal can come only from the DOS version and not from a failed
  // search.
  sim.AddFile("C:\\IN.TXT", "x");
  Outcome out = RunBody(sim, [] { OpenChannel("IN.TXT", 2, kSharedInputMode); });
  EXPECT_EQ(WithoutAddresses(out.console), testing::Report("Advanced feature unavailable"));
  EXPECT_FALSE(sim.TouchedFiles());  // the file is not touched
}

TEST(Channels, SerialBuffersInDamagedDosMemory) {
  for (auto [error, text] :
       {std::pair{dos::Status{7}, "DOS memory-arena error"}, std::pair{dos::Status{9}, "Far heap corrupt"}}) {
    dos::SimDos sim;
    sim.memory_error = error;
    Outcome out = RunBody(sim, [] { OpenChannel("COM2:", 2, kOutputMode); });
    EXPECT_EQ(out.status, 1);
    // These two errors print their bare text, without module or address, and end without the wait
    // for a key that a fatal error on the console otherwise brings.
    EXPECT_EQ(out.console, std::string("\r\n") + text + "\r\n");
    EXPECT_EQ(sim.keys_read, 0);
  }
}

TEST(Channels, ConsoleWritesTextsUnchanged) {
  dos::SimDos sim;
  const std::string long_line(300, 'x');
  const std::string controls = "a\tb\x01\x1A\x7F\xFE";
  RunBody(sim, [&] {
    OpenConsole();
    PrintLine(1, long_line);
    for (int i = 0; i < 1000; ++i) PrintText(1, ".");
    PrintLine(1, "");
    PrintText(1, "");
    // The 0xFF is a literal of its own because a hexadecimal escape takes in every hex digit after
    // it, and the "e" of "end" is one.
    PrintLine(1, controls + "\xFF" + "end");
    OpenChannel("SCRN:", 2, kOutputMode);
    PrintLine(2, "screen");
  });
  // The 300 characters are not wrapped, the empty PrintLine gives just a line end and the empty
  // PrintText nothing. Byte 0xFF leaves no trace, while the other control bytes pass through. A
  // line on SCRN: ends in CR alone, one on CONS: in CR LF.
  EXPECT_EQ(sim.console, long_line + "\r\n" + std::string(1000, '.') + "\r\n" + controls + "end\r\n" + "screen\r");
}

TEST(Channels, ReportAfterALineAndAfterDots) {
  dos::SimDos sim;
  int line = 0;
  RunBody(sim, [&] {
    OpenConsole();
    PrintLine(1, "Overwriting ANSWERS.TXT ...");
    // Must stay directly above the failing statement, whose source line becomes the address in the
    // report.
    line = __LINE__ + 1;
    PrintText(9, "x");
  });
  // The report starts with a line end wherever the cursor stands: after a finished line it shows
  // as an empty line, after the dots below it merely ends their line.
  EXPECT_EQ(sim.console, "Overwriting ANSWERS.TXT ...\r\n\r\nBad file name or number in module VARNO10  at address " +
                             Address(0, line) + "\r\n\r\nHit any key to return to system\r\n");
  EXPECT_EQ(sim.keys_read, 1);

  dos::SimDos dots;
  dots.output_is_console = false;
  RunBody(dots, [] {
    OpenConsole();
    PrintText(1, "...");
    PrintText(9, "x");
  });
  EXPECT_EQ(WithoutAddresses(dots.console), "...\r\n" + ReportLine("Bad file name or number") + "\r\n");
}

TEST(Channels, KeyWaitOnlyAfterAFatalErrorOnTheConsole) {
  struct Case {
    bool input_console, output_console, fatal;
    int keys;
  };
  // The wait needs all three conditions: input and output both on the console, and a fatal error.
  // Each later row takes away at least one and expects no key read.
  for (const Case& c : {Case{true, true, true, 1}, Case{false, true, true, 0}, Case{true, false, true, 0},
                        Case{false, false, true, 0}, Case{true, true, false, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.input_console << c.output_console << c.fatal);
    dos::SimDos sim;
    sim.input_is_console = c.input_console;
    sim.output_is_console = c.output_console;
    Outcome out = RunBody(sim, [&] {
      if (c.fatal) FatalError(53);
    });
    EXPECT_EQ(sim.keys_read, c.keys);
    EXPECT_EQ(sim.idles, c.keys);
    EXPECT_EQ(out.status, c.fatal ? 1 : 0);
  }
}

// A close that fails during the end starts the end over: the failing
// channel is gone, the others are still closed, and every report carries
// the address that began the end.
TEST(Channels, FailingCloseRestartsTheEnd) {
  dos::SimDos sim;
  sim.output_is_console = false;
  // The two short lines are held in their channels' buffers, so PrintLine succeeds on the full
  // disk and the failure appears only when the end closes the files.
  sim.free_space = 0;
  int line = 0;
  Outcome out = RunBody(sim, [&] {
    OpenChannel("A.TXT", 2, kOutputMode);
    OpenChannel("B.TXT", 3, kOutputMode);
    PrintLine(2, "for a");
    PrintLine(3, "for b");
    line = __LINE__ + 1;
    NormalEnd();
  });
  // One report for each failing file, both with the line of NormalEnd, since the closes have no
  // statement of their own.
  std::string report = "\r\nDisk full in module VARNO10  at address " + Address(0, line) + "\r\n";
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.console, report + report);
  EXPECT_EQ(sim.OpenHandles(), 0);
  EXPECT_EQ(sim.FileData("C:\\A.TXT"), "");
}

// Each file of the program's own code has a segment of its own, so none of
// its reports says segment 0. The conversion of the lines ahead reports as
// the loop's statements that it stands for, by their addresses.
TEST(Reports, EveryProgramFileHasASegment) {
  std::set<std::string> files;
  // The names are built as room/file, the form kReportingFiles uses. A new .cpp directly in either
  // directory must be added to that list; subdirectories are not searched.
  for (std::string room : {"front", "convert"})
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(VARNO_SOURCE_DIR) / room))
      if (e.path().extension() == ".cpp") files.insert(room + "/" + e.path().filename().string());
  files.erase("convert/ahead.cpp");
  EXPECT_EQ(files, std::set<std::string>(std::begin(kReportingFiles), std::end(kReportingFiles)));
  // This is why the other tests expect segment 0 in the addresses of their own statements.
  EXPECT_EQ(Where::current().segment, 0) << "a test file is no program file";
}

}  // namespace
}  // namespace varno

namespace varno {
namespace {

// The appender stands in for the statement that last printed a line: none
// before one has, and its lines go where that statement's would.
TEST(Channels, TheAppenderPrintsAsTheLastLineStatement) {
  dos::SimDos sim;
  testing::Outcome out = testing::RunBody(sim, [&] {
    OpenChannel("OUT.TXT", 3, kOutputMode);
    BlockAppender records(3);
    EXPECT_FALSE(records.Ready());
    // The death test runs in a child process, so the channel here is unharmed and the body can go
    // on.
    EXPECT_DEATH(records.Print("x"), "");
    PrintLine(3, "first");
    // The same appender becomes ready once a line has been printed on its channel; it need not be
    // built anew.
    EXPECT_TRUE(records.Ready());
    // "first" and its line end take 7 bytes of the 512-byte block. The 505 left are exactly filled
    // by the first size, and 506 would spill over.
    EXPECT_TRUE(records.Fits(512 - 7));
    EXPECT_FALSE(records.Fits(512 - 6));
    records.Print("second");
    // A channel that was never opened makes an appender that is not ready, where printing on it
    // would be a fatal error.
    EXPECT_FALSE(BlockAppender(9).Ready());
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(sim.FileData("C:\\OUT.TXT"), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace varno
