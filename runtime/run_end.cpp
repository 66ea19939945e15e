#include "runtime/run_end.hpp"

#include <cstdio>
#include <cstdlib>

#include "runtime/channels.hpp"
#include "runtime/platform.hpp"
#include "runtime/startup.hpp"

namespace varno {

namespace {
dos::Dos* platform = nullptr;

std::int16_t error_code = 0;
std::uint8_t exit_status = kCompleted;
bool ending = false;
bool start_up_failed = false;
CodeAddress end_address;  // the address that began the end
int call_depth = 0;
Where call_site;  // the outermost call under way; its address is worked out on failure

constexpr std::string_view kCrLf = "\r\n";

void Put(std::string_view bytes) { Platform().ConsoleOutput(bytes); }

void Report(std::int16_t code, CodeAddress at) {
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", at.segment, at.offset);
  Put(kCrLf);
  Put(ErrorText(code));
  Put(" in ");
  Put("module ");
  Put("VARNO10 ");
  Put(" at address ");
  Put(address);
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
  CloseChannels({});
  if (error_code != 0 && !start_up_failed) {
    NoteRedirection();  // the console may have left the foreground since start-up
    if (!run_state::input_redirected && !run_state::output_redirected) KeyWait();
  }
  RestoreStartUp();
  Platform().Exit(exit_status);
  std::abort();  // DOS's exit does not come back
}

void BeginEnd(CodeAddress at) {
  if (!ending) {
    ending = true;
    end_address = at;
  }
}
}  // namespace

dos::Dos& Platform() { return *platform; }
void UsePlatform(dos::Dos& dos) { platform = &dos; }

namespace run_state {
bool input_redirected = false;
bool output_redirected = false;

void Begin() {
  error_code = 0;
  exit_status = kCompleted;
  ending = false;
  start_up_failed = false;
  call_depth = 0;
  input_redirected = false;
  output_redirected = false;
}
}  // namespace run_state

CodeAddress AddressOf(Where where) {
  std::string_view file = where.file_name();
  CodeAddress at{0, static_cast<std::uint16_t>(where.line())};
  for (std::uint16_t i = 0; i < std::size(kReportingFiles); ++i)
    if (file.ends_with(kReportingFiles[i])) at.segment = static_cast<std::uint16_t>(i + 1);
  return at;
}

Call::Call(Where where) noexcept {
  if (call_depth++ == 0) call_site = where;
}
Call::~Call() { --call_depth; }

void FatalError(std::int16_t code, Where where) {
  BeginEnd(AddressOf(call_depth > 0 ? call_site : where));
  error_code = code;
  exit_status = kFailed;
  Report(code, end_address);
  EndSequence();
}

void NormalEnd(std::uint8_t status, Where where) {
  BeginEnd(AddressOf(where));
  error_code = 0;
  exit_status = status;
  EndSequence();
}

void StartUpFailure(std::string_view text) {
  ending = true;
  start_up_failed = true;
  exit_status = kFailed;
  Put(kCrLf);
  Put(text);
  Put(kCrLf);
  EndSequence();
}

}  // namespace varno
