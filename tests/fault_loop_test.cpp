// The Nth DOS call of a whole conversion fails, for N = 1, 2, 3... until a
// run meets no fault, for every kind of fault, transient and persistent:
// every run must end with the right kind of report and status, put back
// what start-up changed, and leave a mail-merge file that holds exactly the
// bytes written before the fault, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "dos/posix_dos.hpp"
#include "front/program.hpp"
#include "runtime/run_end.hpp"
#include "runtime/startup.hpp"
#include "tests/sim_run.hpp"
#include "tests/temp_dir.hpp"

namespace varno {
namespace {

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

// One faulted run of the whole conversion and what it left.
struct Faulted {
  int status = -1;
  std::string console;
  int faults_injected = 0;
  bool restored = false;  // break checking and the 24h vector are as before the run
  int left_open = 0;      // handles (on the host: descriptors) the run did not close
  std::optional<std::string> answers, target;
};

using Machine = Faulted (*)(const dos::FaultPlan& fault, bool append, const std::string& answers,
                            const std::string& old);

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
          sim.FileData("C:\\OUT.TXT")};
}

int OpenDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

[[noreturn]] void EndInPlace(std::uint8_t status) { throw dos::RunEnded{status}; }

// The real host layer, in a directory of its own, the console on a file.
Faulted OnHostDos(const dos::FaultPlan& fault, bool append, const std::string& answers, const std::string& old) {
  testing::TempDir dir;
  std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  dir.Write("in.txt", answers);
  if (append) dir.Write("out.txt", old);
  std::string words[] = {"varno", append ? "-a" : "in.txt", append ? "in.txt" : "out.txt", "out.txt"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
  int console = open((dir.path() / ".console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int saved = dup(1);
  dup2(console, 1);
  close(console);
  int before = OpenDescriptors();
  Faulted run;
  {
    dos::PosixDos host(append ? 4 : 3, argv);
    dos::FaultyDos faulty(host, fault, EndInPlace);
    try {
      RunVarno(faulty, ProgramMain, ForgetProgramTexts);
    } catch (const dos::RunEnded& end) {
      run.status = end.status;
    }
    run.faults_injected = faulty.faults_injected();
    run.restored = host.GetBreakCheck() && host.GetVector(dos::kCriticalVector) == nullptr;
  }
  run.left_open = OpenDescriptors() - before;
  dup2(saved, 1);
  close(saved);
  run.console = dir.Read(".console");
  run.answers = dir.Read("in.txt");
  if (dir.Has("out.txt")) run.target = dir.Read("out.txt");
  std::filesystem::current_path(back);
  return run;
}

void EveryFaultEndsCleanly(Machine machine) {
  const std::string answers = AnswerFile();
  const std::string old = "old record\r\n";
  for (bool append : {false, true}) {
    Faulted clean = machine({}, false, answers, old);
    ASSERT_EQ(clean.status, 0) << clean.console;
    ASSERT_TRUE(clean.target);
    const std::string expected = *clean.target;
    ASSERT_GT(expected.size(), 3 * 512u);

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

TEST(FaultLoop, EveryFaultEndsCleanlyOnTheSimulatedDos) { EveryFaultEndsCleanly(OnSimulatedDos); }

// The same faults in front of the host layer: its handles are all closed
// and its files are as the simulated run leaves them.
TEST(FaultLoop, EveryFaultEndsCleanlyOnTheHostDos) { EveryFaultEndsCleanly(OnHostDos); }

}  // namespace
}  // namespace varno
