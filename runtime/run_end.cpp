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
  static constexpr std::string_view kFiles[] = {"front/driver.cpp", "front/words.cpp",
                                                "convert/convert.cpp"};
  std::string_view file = where.file_name();
  CodeAddress at{0, static_cast<std::uint16_t>(where.line())};
  for (std::uint16_t i = 0; i < std::size(kFiles); ++i)
    if (file.ends_with(kFiles[i])) at.segment = static_cast<std::uint16_t>(i + 1);
  return at;
}

Call::Call(Where where) noexcept {
  if (call_depth++ == 0) call_site = where;
}
Call::~Call() { --call_depth; }

std::string_view ErrorText(std::int16_t code) {
  switch (code) {
    case kStringSpaceCorrupt: return "String space corrupt";
    case 5: return "Illegal function call";
    case 7: return "Out of memory";
    case 14: return "Out of string space";
    case 24: return "Device timeout";
    case 25: return "Device fault";
    case 27: return "Out of paper";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 73: return "Advanced feature unavailable";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Unprintable error";
  }
}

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
