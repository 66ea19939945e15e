// The fault loop over a whole conversion, for any DOS the program can run
// on: the Nth DOS call fails, for N = 1, 2, 3... until a run meets no fault,
// for every kind of fault, transient and persistent.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tests/doubles/faulty_dos.hpp"

namespace varno::testing {

// One faulted run of the whole conversion and what it left.
struct Faulted {
  int status = -1;
  std::string console;
  int faults_injected = 0;
  bool restored = false;  // break checking and the 24h vector are as before the run
  int left_open = 0;      // handles (on the host: descriptors) the run did not close
  std::optional<std::string> answers, target;
  int writes = -1;  // the write calls of the run, where the machine counts them
  // From the fault wrapper: where the first fault came, and the bytes that
  // reached each file, by its name.
  std::optional<dos::FaultPoint> first_fault;
  std::map<std::string, std::uint64_t> written;
};

using Machine = Faulted (*)(const dos::FaultPlan& fault, bool append, const std::string& answers,
                            const std::string& old);

// Runs the loop on runs that `machine` makes.
void EveryFaultEndsCleanly(Machine machine);

}  // namespace varno::testing
