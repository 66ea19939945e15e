// The fault loop in front of the host layer on POSIX: its descriptors are
// all closed and its files are as the simulated run leaves them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "dos/posix/posix_dos.hpp"
#include "front/program.hpp"
#include "runtime/startup.hpp"
#include "tests/doubles/sim_dos.hpp"
#include "tests/fault_loop.hpp"
#include "tests/temp_dir.hpp"

namespace varno {
namespace {

using testing::Faulted;

int OpenDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

[[noreturn]] void EndInPlace(std::uint8_t status) { throw dos::RunEnded{status}; }

// The host steps of the lookup that fail in a run: the Nth of one kind.
struct StepFaults {
  dos::PosixDos::HostStep kind = dos::PosixDos::HostStep::List;
  int at = 0;  // 0: none
  int seen = 0;
  bool hit = false;
};
StepFaults step_faults;

bool FailStep(dos::PosixDos::HostStep step) {
  if (step != step_faults.kind || step_faults.at == 0) return false;
  if (++step_faults.seen != step_faults.at) return false;
  step_faults.hit = true;
  return true;
}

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
    host.FailHostSteps(FailStep);
    dos::FaultyDos faulty(host, fault, EndInPlace);
    try {
      RunVarno(faulty, ProgramMain, ForgetProgramTexts);
    } catch (const dos::RunEnded& end) {
      run.status = end.status;
    }
    run.faults_injected = faulty.faults_injected();
    run.first_fault = faulty.first_fault();
    run.written = faulty.written();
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

TEST(FaultLoop, EveryFaultEndsCleanlyOnTheHostDos) { testing::EveryFaultEndsCleanly(OnHostDos); }

// The lookup's own host steps failing, each in turn: a listing (as for want
// of descriptors) and the identity check of a file opened (as for an entry
// changed behind the run). Every run ends cleanly, the answer file whole;
// one that stops leaves the mail-merge file as it was (or new and empty),
// one that goes on converts it all.
TEST(FaultLoop, EveryFailedLookupStepEndsCleanly) {
  const std::string answers = "From: ONE, 10-11-89 (12:34)\r\nA: yes\r\n**********\r\n";
  const std::string old = "old record\r\n";
  const std::string records = "\"ONE\",\"10-11-89\",\"12:34\",\"yes\"\r\n";
  for (auto kind : {dos::PosixDos::HostStep::List, dos::PosixDos::HostStep::Identity})
    for (bool append : {false, true}) {
      int stops = 0;
      for (int n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << (kind == dos::PosixDos::HostStep::List ? "listing" : "identity")
                                          << (append ? ", -a" : "") << ", step " << n);
        step_faults = StepFaults{kind, n};
        Faulted out = OnHostDos({}, append, answers, old);
        const bool hit = step_faults.hit;
        step_faults = StepFaults{};
        EXPECT_TRUE(out.restored);
        EXPECT_EQ(out.left_open, 0);
        EXPECT_EQ(out.answers, answers);
        const std::string base = append ? old : "";
        if (!hit) {
          EXPECT_EQ(out.status, 0) << out.console;
          EXPECT_EQ(out.target, base + records);
          EXPECT_GT(n, 1) << "the lookup took no such step";
          break;
        }
        if (out.status == 0) {  // a failure the probe rode over: the file is whole
          EXPECT_EQ(out.target, base + records);
          continue;
        }
        ++stops;
        EXPECT_EQ(out.status, 1) << out.console;
        EXPECT_TRUE(out.console.find(" in module VARNO10 ") != std::string::npos ||
                    out.console.find("ERROR: Unable to locate source file [IN.TXT].") != std::string::npos)
            << out.console;
        if (out.target) {
          EXPECT_TRUE(*out.target == base || out.target->empty()) << *out.target;
        }
      }
      EXPECT_GT(stops, 0) << "no failure of the step stopped a run";
    }
}

}  // namespace
}  // namespace varno
