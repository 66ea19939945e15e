#include <gtest/gtest.h>

#include <string>

#include "runtime/channels.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

using testing::Outcome;
using testing::ReportLine;
using testing::RunBody;
using testing::WithoutAddresses;

void ExpectRestored(dos::SimDos& sim) {
  EXPECT_TRUE(sim.break_check);
  for (std::uint8_t v : {0x00, 0x04, 0x24}) EXPECT_EQ(sim.GetVector(v), nullptr) << "vector " << int(v);
}

TEST(StartUp, FailuresReportWithoutLocation) {
  struct Case {
    const char* what;
    dos::Version version;
    std::uint32_t memory;
    std::string console;
  };
  // clang-format off
  const Case cases[] = {
      {"DOS 1", {0, 0}, 640 * 1024, ""},
      {"DOS 1 that says so", {1, 10}, 640 * 1024, ""},
      {"DOS 2.00", {2, 0}, 640 * 1024, "\r\nRequires DOS 2.10 or later\r\n"},
      {"DOS 2.01", {2, 1}, 640 * 1024, "\r\nRequires DOS 2.10 or later\r\n"},
      {"too little memory", {5, 0}, 5000, "\r\nOut of memory\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::SimDos sim;
    sim.version = c.version;
    sim.memory = c.memory;
    bool ran = false;
    Outcome out = RunBody(sim, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.console, c.console);
    EXPECT_EQ(sim.keys_read, 0);
    ExpectRestored(sim);
  }
}

TEST(StartUp, TakesOverAndPutsBackOnce) {
  dos::SimDos sim;
  sim.version = {2, 10};
  bool break_during = true, vector_during = false;
  Outcome out = RunBody(sim, [&] {
    break_during = sim.break_check;
    vector_during = sim.GetVector(0x24) != nullptr;
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_FALSE(break_during);
  EXPECT_TRUE(vector_during);
  ExpectRestored(sim);
}

struct CriticalCase {
  const char* what;
  std::uint8_t code;
  bool device;
  dos::Status extended;
  const char* text;
};

TEST(CriticalErrors, EachBecomesItsFatalError) {
  // clang-format off
  const CriticalCase cases[] = {
      {"sharing violation", dos::kGeneralFailure, false, dos::kSharingViolation, "Permission denied"},
      {"lock violation", dos::kNotReady, true, dos::kLockViolation, "Permission denied"},
      {"write-protected", dos::kWriteProtected, false, 0, "Permission denied"},
      {"unknown unit", dos::kUnknownUnit, false, 0, "Device unavailable"},
      {"out of paper", dos::kPaperOut, true, 0, "Out of paper"},
      {"write fault, disk", dos::kWriteFault, false, 0, "Device fault"},
      {"write fault, device", dos::kWriteFault, true, 0, "Device fault"},
      {"disk not ready", dos::kNotReady, false, 0, "Disk not ready"},
      {"unknown media", dos::kUnknownMedia, false, 0, "Disk-media error"},
      {"general failure, disk", dos::kGeneralFailure, false, 0, "Device I/O error"},
      {"device not ready", dos::kNotReady, true, 0, "Device timeout"},
      {"general failure, device", dos::kGeneralFailure, true, 0, "Device I/O error"},
  };
  // clang-format on
  for (const CriticalCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos::SimDos sim;
    sim.output_is_console = false;
    dos::FaultPlan fault{dos::FaultKind::Critical, 1, false, 0, c.extended, "write", c.code};
    Outcome out = RunBody(
        sim,
        [&] {
          OpenChannel(c.device ? "NUL" : "OUT.TXT", 3, kOutputMode);
          PrintText(3, "ab");
          CloseChannels({3});
        },
        fault);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(WithoutAddresses(out.console), testing::Report(c.text));
    EXPECT_EQ(sim.disk_resets, c.code == dos::kWriteProtected ? 1 : 0);
    EXPECT_EQ(sim.OpenHandles(), 0);
    ExpectRestored(sim);
  }
}

TEST(CriticalErrors, DosTwoHasNoExtendedError) {
  dos::SimDos sim;
  sim.version = {2, 11};
  sim.output_is_console = false;
  Outcome out = RunBody(sim, [] { FileExists("X.TXT"); },
                        {dos::FaultKind::Critical, 1, false, 0, dos::kSharingViolation, "open"});
  EXPECT_EQ(WithoutAddresses(out.console), testing::Report("Device I/O error"));
}

TEST(CriticalErrors, WriteProtectedDiskIsResetOnce) {
  dos::SimDos sim;
  sim.output_is_console = false;
  sim.write_protected = true;  // the reset meets the same error and is answered with ignore
  Outcome out = RunBody(sim, [] { OpenChannel("OUT.TXT", 3, kOutputMode); });
  EXPECT_EQ(WithoutAddresses(out.console), testing::Report("Permission denied"));
  EXPECT_EQ(sim.disk_resets, 1);
}

TEST(CriticalErrors, ChannelUnderWayIsDropped) {
  // During the open that follows the create.
  dos::SimDos opening;
  opening.output_is_console = false;
  Outcome out = RunBody(opening, [] { OpenChannel("OUT.TXT", 3, kOutputMode); },
                        {dos::FaultKind::Critical, 2, false, 0, 0, "open"});
  EXPECT_EQ(WithoutAddresses(out.console), testing::Report("Device I/O error"));
  EXPECT_EQ(opening.OpenHandles(), 0);

  // During its close: the end does not try it again.
  dos::SimDos closing;
  closing.output_is_console = false;
  out = RunBody(
      closing,
      [] {
        OpenChannel("OUT.TXT", 3, kOutputMode);
        PrintLine(3, "kept");
        CloseChannels({3});
      },
      {dos::FaultKind::Critical, 2, false, 0, 0, "close", dos::kNotReady});  // the first close follows the create
  EXPECT_EQ(WithoutAddresses(out.console), testing::Report("Disk not ready"));
  EXPECT_EQ(closing.FileData("C:\\OUT.TXT"), "kept\r\n");
  EXPECT_EQ(closing.OpenHandles(), 0);
}

TEST(CriticalErrors, DriveWithoutDiskStopsTheProbe) {
  dos::SimDos sim;
  sim.output_is_console = false;
  sim.AddFile("C:\\IN.TXT", "A: x\r\n*\r\n");
  sim.drives_without_disk.insert('A');
  Outcome out = testing::RunProgram(sim, "in.txt a:out.txt");
  EXPECT_EQ(WithoutAddresses(out.console),
            testing::Banner() + "Reading from IN.TXT ...\r\n\r\n" + ReportLine("Disk not ready") + "\r\n");
  EXPECT_EQ(out.status, 1);
  ExpectRestored(sim);
}

}  // namespace
}  // namespace varno
