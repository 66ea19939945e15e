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

TEST(FaultLoop, EveryFaultEndsCleanlyOnTheHostDos) { testing::EveryFaultEndsCleanly(OnHostDos); }

}  // namespace
}  // namespace varno
