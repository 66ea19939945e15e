// Runs the program, or a piece of runtime code, on a simulated DOS.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tests/doubles/faulty_dos.hpp"
#include "tests/doubles/sim_dos.hpp"
#include "tests/expected.hpp"

namespace varno::testing {

struct Outcome {
  int status = -1;
  std::string console;
  int faults_injected = 0;
  std::optional<dos::FaultPoint> first_fault;
  std::map<std::string, std::uint64_t> written;  // by each file's name, as the fault wrapper counted them
};

// The whole program, from start-up, with the command tail given; the run's
// DOS calls go through the faults planned, in front of `sim`.
Outcome RunProgram(dos::SimDos& sim, const std::string& tail, const dos::FaultPlan& fault = {});
// Start-up, then `body` in place of the program, then the normal end.
Outcome RunBody(dos::SimDos& sim, std::function<void()> body, const dos::FaultPlan& fault = {});

// The banner that opens every run of the program.
std::string Banner();

// The largest n in [lo, hi) for which `passes` holds, when it holds for lo,
// fails for hi, and fails for every n above one for which it fails.
std::size_t LargestPassing(std::size_t lo, std::size_t hi, const std::function<bool(std::size_t)>& passes);

}  // namespace varno::testing
