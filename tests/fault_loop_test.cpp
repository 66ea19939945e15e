// The Nth DOS call of a whole conversion fails, for N = 1, 2, 3... until a
// run meets no fault, for every kind of fault, transient and persistent:
// every run must end with the right kind of report and status, put back
// what start-up changed, and leave a mail-merge file that holds exactly the
// bytes written before the fault, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "runtime/run_end.hpp"
#include "tests/fault_loop.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

using testing::Faulted;

std::string AnswerFile() {
  std::string text = "**********\r\n";
  for (int i = 0; i < 60; ++i) {
    text += "From: CALLER " + std::to_string(i) + ", 10-11-89 (12:" + std::to_string(10 + i % 50) + ")\r\n";
    text += "What is your favourite colour?\r\n";
    text += "A: colour number " + std::to_string(i) + ", \"quoted\"\r\n";
    text += "a:  \r\n";
    text += "**********\r\n";
  }
  return text;
}

struct Kind {
  const char* name;
  dos::FaultKind kind;
  std::uint8_t critical;
  const char* expected;  // the report it must give, or null for any
};

// clang-format off
const Kind kKinds[] = {
    {"short write", dos::FaultKind::ShortWrite, 0, "Disk full"},
    {"failing call", dos::FaultKind::FailingCall, 0, nullptr},
    {"sharing violation", dos::FaultKind::Sharing, 0, nullptr},  // 70, or 75 where a create is refused
    {"write-protected", dos::FaultKind::Critical, dos::kWriteProtected, "Permission denied"},
    {"unknown unit", dos::FaultKind::Critical, dos::kUnknownUnit, "Device unavailable"},
    {"not ready", dos::FaultKind::Critical, dos::kNotReady, "Disk not ready"},
    {"unknown media", dos::FaultKind::Critical, dos::kUnknownMedia, "Disk-media error"},
    {"out of paper", dos::FaultKind::Critical, dos::kPaperOut, "Out of paper"},
    {"write fault", dos::FaultKind::Critical, dos::kWriteFault, "Device fault"},
    {"general failure", dos::FaultKind::Critical, dos::kGeneralFailure, "Device I/O error"},
};
// clang-format on

const std::regex kReport("\r\n([A-Za-z/ -]+) in module VARNO10  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

Faulted OnSimulatedDos(const dos::FaultPlan& fault, bool append, const std::string& answers, const std::string& old) {
  dos::SimDos sim;
  sim.output_is_console = false;
  sim.AddFile("C:\\IN.TXT", answers);
  if (append) sim.AddFile("C:\\OUT.TXT", old);
  testing::Outcome out = testing::RunProgram(sim, append ? "-a in.txt out.txt" : "in.txt out.txt", fault);
  return {out.status,
          out.console,
          out.faults_injected,
          sim.break_check && sim.GetVector(dos::kCriticalVector) == nullptr,
          sim.OpenHandles(),
          sim.FileData("C:\\IN.TXT"),
          sim.FileData("C:\\OUT.TXT"),
          static_cast<int>(sim.Count("write")),
          out.first_fault,
          out.written};
}

// The bytes counted for the file whose name ends with `file`, in any case.
std::uint64_t Of(const std::map<std::string, std::uint64_t>& counted, const std::string& file) {
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : counted) {
    std::string upper(name.c_str());  // without the terminating NUL of a DOS name
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper.ends_with(file)) total += bytes;
  }
  return total;
}

// The records that the clean run had printed once it had read `read` bytes
// of the answer file: those of the rule lines read whole, their LF included.
std::size_t PrintedAfterReading(const std::string& answers, const std::string& records, std::uint64_t read) {
  const std::string rule = "**********\r\n";
  std::size_t closed = 0;
  for (std::size_t at = answers.find(rule, 1); at != std::string::npos && at + rule.size() <= read;
       at = answers.find(rule, at + 1))
    ++closed;
  std::size_t end = 0;
  for (; closed > 0; --closed) end = records.find("\r\n", end) + 2;
  return end;
}

}  // namespace

void testing::EveryFaultEndsCleanly(testing::Machine machine) {
  const std::string answers = AnswerFile();
  const std::string old = "old record\r\n";
  for (bool append : {false, true}) {
    Faulted clean = machine({}, false, answers, old);
    ASSERT_EQ(clean.status, 0) << clean.console;
    ASSERT_TRUE(clean.target);
    const std::string expected = *clean.target;
    ASSERT_GT(expected.size(), 3 * 512u);
    // Where the writes are counted: the blocks went together, so the faults
    // below also hit a write of several blocks in its middle.
    if (clean.writes >= 0) {
      EXPECT_LT(clean.writes, static_cast<int>(expected.size() / 512));
    }

    for (const Kind& kind : kKinds)
      for (bool persistent : {false, true})
        for (int n = 1;; ++n) {
          SCOPED_TRACE(::testing::Message() << kind.name << (persistent ? ", persistent" : ", transient")
                                            << (append ? ", -a" : "") << ", call " << n);
          dos::FaultPlan fault;
          fault.kind = kind.kind;
          fault.at = n;
          fault.persistent = persistent;
          fault.critical = kind.critical;
          Faulted out = machine(fault, append, answers, old);

          EXPECT_TRUE(out.restored);
          EXPECT_EQ(out.left_open, 0);
          EXPECT_EQ(out.answers, answers);
          // The old records stay unless the probe missed the file and it was written anew.
          bool anew = out.console.find("Writing to") != std::string::npos;
          const std::optional<std::string>& file = out.target;
          std::string base = append && file && file->starts_with(old) ? old : "";
          if (append && !anew) {
            EXPECT_EQ(base, old) << "old records lost";
          }
          if (file) {
            std::string written = file->substr(base.size());
            EXPECT_EQ(written, expected.substr(0, written.size())) << "bytes out of order";
          }
          // What the run must have written by the fault, and left: the blocks
          // that went before it, and then, after a fault that no write of
          // the mail-merge file met, every record printed before it (the
          // end writes them); a write that failed loses its block, and a
          // short one keeps its first half.
          if (out.status != 0 && out.first_fault && !anew) {
            const dos::FaultPoint& at = *out.first_fault;
            const std::uint64_t before = Of(at.written, "OUT.TXT");
            std::string upper(at.name.c_str());
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            const bool target_write = at.call == "write" && upper.ends_with("OUT.TXT");
            std::uint64_t must;
            if (target_write && kind.kind == dos::FaultKind::ShortWrite) {
              must = before + at.count / 2;
              if (persistent) {  // the blocks after it are short too, as many as the end tries
                EXPECT_GE(Of(out.written, "OUT.TXT"), must);
                must = Of(out.written, "OUT.TXT");
              }
            } else if (target_write || persistent) {
              must = before;
            } else {
              must = PrintedAfterReading(answers, expected, Of(at.read, "IN.TXT"));
            }
            EXPECT_EQ(file.value_or(""), base + expected.substr(0, must))
                << "the fault came at " << at.call << " " << at.name << ", after " << before << " bytes";
          }

          std::smatch report;
          bool reported = std::regex_search(out.console, report, kReport);
          bool missing = out.console.find("ERROR: Unable to locate source file [IN.TXT].") != std::string::npos;
          if (out.faults_injected == 0) {
            EXPECT_EQ(out.status, 0);
            EXPECT_EQ(file, base + expected);
            break;
          }
          if (out.status == 0) {  // only a fault that the probe rides over: its close, or a file held
            EXPECT_FALSE(reported);
            EXPECT_EQ(file->substr(base.size()), expected);
            continue;
          }
          EXPECT_EQ(out.status, 1);
          EXPECT_TRUE(reported || missing) << out.console;
          if (reported) {
            EXPECT_NE(report[1], "Unprintable error");
            if (kind.expected) {
              EXPECT_EQ(report[1], kind.expected);
            }
            if (kind.kind == dos::FaultKind::Sharing) {
              EXPECT_TRUE(report[1] == "Permission denied" || report[1] == "Path/File access error") << report[1];
            }
          }
          ASSERT_LT(n, 400) << "the loop never met a run without a fault";
        }
  }
}

namespace {

TEST(FaultLoop, EveryFaultEndsCleanlyOnTheSimulatedDos) { testing::EveryFaultEndsCleanly(OnSimulatedDos); }

}  // namespace
}  // namespace varno
