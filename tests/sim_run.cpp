#include "tests/sim_run.hpp"

#include "front/program.hpp"
#include "runtime/startup.hpp"
#include "tests/expected.hpp"

namespace varno::testing {

namespace {
std::function<void()> current_body;
void CallBody() { current_body(); }

Outcome Run(dos::SimDos& sim, void (*program)(), const dos::FaultPlan& fault) {
  dos::FaultyDos faulty(sim, fault);
  Outcome out;
  try {
    RunVarno(faulty, program, ForgetProgramTexts);
  } catch (const dos::RunEnded& end) {
    out.status = end.status;
  }
  out.console = sim.console;
  out.faults_injected = faulty.faults_injected();
  out.first_fault = faulty.first_fault();
  out.written = faulty.written();
  return out;
}
}  // namespace

Outcome RunProgram(dos::SimDos& sim, const std::string& tail, const dos::FaultPlan& fault) {
  sim.command_tail = tail;
  return Run(sim, ProgramMain, fault);
}

Outcome RunBody(dos::SimDos& sim, std::function<void()> body, const dos::FaultPlan& fault) {
  current_body = std::move(body);
  return Run(sim, CallBody, fault);
}

std::string Banner() { return kBanner; }

std::size_t LargestPassing(std::size_t lo, std::size_t hi, const std::function<bool(std::size_t)>& passes) {
  while (hi - lo > 1) {
    std::size_t mid = lo + (hi - lo) / 2;
    (passes(mid) ? lo : hi) = mid;
  }
  return lo;
}

}  // namespace varno::testing
