// The two ends of a run: NormalEnd and FatalError.
//
// Contract: neither returns. Both run the end sequence: every open channel is
// closed (a failing close reports its error and starts the end over, so the
// end always completes), the key wait follows a fatal error when standard
// input and output are both the console, what start-up changed is put back,
// and DOS ends the run with the exit status. The report of a fatal error goes
// straight to standard output, never through a channel.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/errors.hpp"
#include "runtime/text.hpp"

namespace varno {

// Exit statuses: a batch file can tell these ends apart.
enum ExitStatus : std::uint8_t {
  kCompleted = 0,  // "Complete." was printed
  kFailed = 1,     // a missing answer file, a fatal error or a start-up failure
  kMisused = 2,    // the usage text, an unknown option, or A with O
};

// Marks a call from the program's code into the runtime for as long as it
// lasts: a failure anywhere inside it, a critical error in a DOS call
// included, is reported at the address of that call.
class Call {
 public:
  explicit Call(Where where) noexcept;
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
};

[[noreturn]] void FatalError(std::int16_t code, Where where = Where::current());
[[noreturn]] void NormalEnd(std::uint8_t status = kCompleted, Where where = Where::current());
// A failure of start-up (or of DOS memory for a device): CR LF, the text and
// CR LF, no location, no key wait.
[[noreturn]] void StartUpFailure(std::string_view text);

}  // namespace varno
