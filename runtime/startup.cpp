#include "runtime/startup.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "runtime/channel_table.hpp"
#include "runtime/run.hpp"
#include "runtime/text.hpp"

namespace varno {

namespace {
constexpr std::uint8_t kDivideVector = 0x00, kOverflowVector = 0x04;
using dos::kCriticalVector;

// The run lives in static storage, not on the stack, which is 2 KB.
std::optional<Run> the_run;
struct TearDown {
  ~TearDown() { the_run.reset(); }
};

// Room set aside at start-up and given back when the host's own memory runs
// out, so that the end of the run has room to close the channels.
constexpr std::size_t kReserve = 64 * 1024;

// The host's memory running out ends the run as too little DOS memory
// does, never by an abort; should the end itself run out, DOS ends it.
void OnHostMemoryExhausted() {
  Run& run = ThisRun();
  std::free(run.reserve);
  run.reserve = nullptr;
  if (run.out_of_memory) run.platform.Exit(kFailed);
  run.out_of_memory = true;
  StartUpFailure("Out of memory");
}

// The program does no arithmetic that can trap; the vectors are taken so
// that nothing of DOS's own runs in their place.
void OnArithmeticTrap() {}

std::int16_t CriticalErrorNumber(const dos::CriticalError& e, bool sharing) {
  // A character device is flagged in AH and has bit 15 of its attribute
  // word; a disk whose in-memory FAT failed has only the first.
  bool character = (e.ah & dos::kAhCharacter) && (e.attributes & dos::kAttributesCharacter);
  if (sharing || e.code == dos::kWriteProtected) return kPermissionDenied;
  if (e.code == dos::kUnknownUnit) return kDeviceUnavailable;
  if (e.code == dos::kPaperOut) return kOutOfPaper;
  if (e.code == dos::kWriteFault) return kDeviceFault;
  if (character) return e.code == dos::kNotReady ? kDeviceTimeout : kDeviceIoError;
  if (e.code == dos::kNotReady) return kDiskNotReady;
  if (e.code == dos::kUnknownMedia) return kDiskMediaError;
  return kDeviceIoError;
}

}  // namespace

dos::CriticalAction OnCriticalError(const dos::CriticalError& e) {
  Run& run = ThisRun();
  if (run.resetting_disk) return dos::CriticalAction::Ignore;
  // In a write of held blocks the error is handled once the console bytes
  // before its block have gone.
  if (run.gathered_write) {
    run.critical_held = true;
    run.held_critical = e;
    return dos::CriticalAction::Fail;
  }
  auto& d = run.platform;
  if (e.code == dos::kWriteProtected) {
    run.resetting_disk = true;
    d.ResetDisk();
    run.resetting_disk = false;
  }
  bool sharing = false;
  if (d.GetVersion().major >= 3) {
    dos::Status ext = d.GetExtendedError();
    sharing = ext == dos::kSharingViolation || ext == dos::kLockViolation;
  }
  // The failed call is abandoned: it never returns to the operation.
  DropUnderWay();
  FatalError(CriticalErrorNumber(e, sharing));
}

namespace {

template <class F>
dos::Vector AsVector(F* f) {
  return reinterpret_cast<dos::Vector>(f);
}
}  // namespace

std::string TypedCommandTail() {
  std::string tail = Platform().CommandTail();
  std::size_t start = tail.find_first_not_of(' ');
  tail.erase(0, start == std::string::npos ? tail.size() : start);
  return tail.substr(0, std::min(tail.find('\r'), tail.find('\0')));
}

Text ReadCommandTail(Where where) {
  std::string tail = TypedCommandTail();
  if (tail.size() > static_cast<std::size_t>(kMaxTextLength)) FatalError(kIllegalFunctionCall, where);
  return Upper(tail, where);
}

void SpellCommandWord(std::string_view word, std::string_view typed) { Platform().SpellWord(word, typed); }

void RestoreStartUp() {
  Run& run = ThisRun();
  auto& d = run.platform;
  if (run.vectors_saved) {
    run.vectors_saved = false;
    d.SetVector(kDivideVector, run.divide);
    d.SetVector(kOverflowVector, run.overflow);
    d.SetVector(kCriticalVector, run.critical);
  }
  if (run.break_check_saved) {
    run.break_check_saved = false;
    d.SetBreakCheck(run.break_check);
  }
}

void NoteRedirection() {
  auto& d = Platform();
  std::uint16_t info = 0;
  dos::Status status = 0;
  auto is_console = [&](std::uint16_t handle) {
    status = d.GetDeviceInfo(handle, info);
    return status == 0 && (info & dos::kInfoDevice) && (info & (dos::kInfoConsoleIn | dos::kInfoConsoleOut));
  };
  ThisRun().input_redirected = !is_console(0);
  ThisRun().output_redirected = !is_console(1);
  ThisRun().output_drive = status == 0 && !(info & dos::kInfoDevice) ? info & dos::kInfoDriveBits : -1;
}

Run::~Run() {
  while (Channel* c = channels) {  // the tests' DOS unwinds a run with channels open
    channels = c->next;
    delete c;
  }
  std::set_new_handler(nullptr);
  std::free(reserve);
  std::free(gathered);
  current_run = nullptr;
}

void RunVarno(dos::Dos& d, void (*program)(), void (*forget)()) {
  Run& run = the_run.emplace(d);
  TearDown tear_down;  // a real exit ends the process; the tests' DOS unwinds through here
  current_run = &run;
  run.forget = forget;
  carried_views.count = 0;  // none from a run that ended inside one
  // Not `new`: with no memory left even the failure of `new` cannot be told.
  run.reserve = static_cast<char*>(std::malloc(kReserve));
  std::set_new_handler(OnHostMemoryExhausted);

  dos::Version v = d.GetVersion();
  if (v.major < 2) d.Exit(kFailed);  // DOS 1.x, whose 30h answers 0 or says 1: no message
  if (v.major == 2 && v.minor < 10) StartUpFailure("Requires DOS 2.10 or later");

  run.divide = d.GetVector(kDivideVector);
  run.overflow = d.GetVector(kOverflowVector);
  run.critical = d.GetVector(kCriticalVector);
  run.vectors_saved = true;
  d.SetVector(kDivideVector, AsVector(&OnArithmeticTrap));
  d.SetVector(kOverflowVector, AsVector(&OnArithmeticTrap));
  d.SetVector(kCriticalVector, AsVector(&OnCriticalError));

  const std::uint32_t granted = d.MemorySize();
  std::uint32_t memory = std::min<std::uint32_t>(granted, 65536);
  if (memory < kStackTop) StartUpFailure("Out of memory");
  run.space_size = memory - kStackTop;
  run.pool.SetExact(granted <= 65536);

  NoteRedirection();
  run.break_check = d.GetBreakCheck();
  run.break_check_saved = true;
  d.SetBreakCheck(false);

  program();
  NormalEnd();
}

}  // namespace varno
