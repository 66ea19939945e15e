#include "runtime/run_end.hpp"

#include <cstdlib>

#include "runtime/channel_table.hpp"
#include "runtime/channels.hpp"
#include "runtime/run.hpp"
#include "runtime/startup.hpp"

namespace varno {

namespace {
constexpr std::string_view kCrLf = "\r\n";

void Put(std::string_view bytes) { Platform().ConsoleOutput(bytes); }

// SSSS:OOOO in hexadecimal.
void Hex4(std::uint16_t value, char* out) {
  for (int i = 3; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
}

void Report(std::int16_t code, Where at) {
  char address[9];
  Hex4(at.segment, address);
  address[4] = ':';
  Hex4(at.offset, address + 5);
  Put(kCrLf);
  Put(ErrorText(code));
  Put(" in ");
  Put("module ");
  Put("VARNO10 ");
  Put(" at address ");
  Put(std::string_view(address, 9));
  Put(kCrLf);
}

void KeyWait() {
  Put(kCrLf);
  Put("Hit any key to return to system");
  Platform().Idle(200 * 1000);
  Platform().FlushAndReadKey();
  Put(kCrLf);
}

[[noreturn]] void EndSequence() {
  Run& run = ThisRun();
  CloseChannels({});
  if (run.error_code != 0 && !run.start_up_failed) {
    NoteRedirection();  // the console may have left the foreground since start-up
    if (!run.input_redirected && !run.output_redirected) KeyWait();
  }
  RestoreStartUp();
  if (run.forget) run.forget();
  run.platform.Exit(run.exit_status);
  std::abort();  // DOS's exit does not come back
}

void BeginEnd(Where at) {
  Run& run = ThisRun();
  if (!run.ending) {
    run.ending = true;
    run.end_address = at;
  }
}
}  // namespace

Call::Call(Where where) noexcept {
  if (ThisRun().call_depth++ == 0) ThisRun().call_site = where;
}
Call::~Call() { --ThisRun().call_depth; }

void FatalError(std::int16_t code, Where where) {
  WriteGathered();  // a block held may have failed first
  Run& run = ThisRun();
  BeginEnd(run.call_depth > 0 ? run.call_site : where);
  run.error_code = code;
  run.exit_status = kFailed;
  Report(code, run.end_address);
  EndSequence();
}

void NormalEnd(std::uint8_t status, Where where) {
  Run& run = ThisRun();
  BeginEnd(where);
  run.error_code = 0;
  run.exit_status = status;
  EndSequence();
}

void StartUpFailure(std::string_view text) {
  Run& run = ThisRun();
  run.ending = true;
  run.start_up_failed = true;
  run.exit_status = kFailed;
  Put(kCrLf);
  Put(text);
  Put(kCrLf);
  EndSequence();
}

}  // namespace varno
