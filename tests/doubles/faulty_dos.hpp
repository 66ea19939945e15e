// Faults injected in front of any implementation of the DOS services.
//
// Faults come by countdown: the Nth call that the planned kind can hit fails
// (transient), or that call and every later one (persistent). A failing call
// returns its error without reaching the DOS behind; a critical error calls
// the 24h handler first; a sharing violation hits only opens of files that
// exist and the calls on open handles; a short write writes half of what it
// was given. Calls that the DOS behind would refuse anyway (a handle this
// wrapper did not open, for one) are passed on untouched.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "dos/dos.hpp"

namespace dos {

enum class FaultKind { None, ShortWrite, FailingCall, Critical, Sharing };

struct FaultPlan {
  FaultKind kind = FaultKind::None;
  int at = 0;                               // the Nth call that this kind can hit
  bool persistent = false;                  // that call only, or every one from it on
  Status error = kAccessDenied;             // FailingCall: the error returned
  Status extended = 0;                      // what 59h says then, if not the error itself
  std::string only;                         // hit only the calls of this name ("open", ...)
  std::uint8_t critical = kGeneralFailure;  // Critical: the code passed to 24h
};

// Where the run stood when the first fault came: the call it hit, the file
// that call was on (by the name it was opened with, or named by the call)
// and, for a write, the bytes it was given; and the bytes that the calls
// before it had read from and written to each file.
struct FaultPoint {
  std::string call;  // "read", "write", ...
  std::string name;
  std::uint16_t count = 0;
  std::map<std::string, std::uint64_t> read, written;
};

class FaultyDos final : public Dos {
 public:
  // `exit`, when given, ends the run in place of the exit of the DOS behind
  // (which ends the process on a host); it must not return.
  FaultyDos(Dos& inner, FaultPlan plan, void (*exit)(std::uint8_t) = nullptr)
      : inner_(inner), plan_(std::move(plan)), exit_(exit) {}

  int faults_injected() const { return injected_count_; }
  const std::optional<FaultPoint>& first_fault() const { return first_fault_; }
  // The bytes that reached each file through writes, by the name it was opened with.
  const std::map<std::string, std::uint64_t>& written() const { return written_; }

  std::string CommandTail() override { return inner_.CommandTail(); }
  void SpellWord(std::string_view word, std::string_view typed) override { inner_.SpellWord(word, typed); }
  std::uint32_t MemorySize() override { return inner_.MemorySize(); }
  Version GetVersion() override { return inner_.GetVersion(); }
  bool GetBreakCheck() override { return inner_.GetBreakCheck(); }
  void SetBreakCheck(bool on) override { inner_.SetBreakCheck(on); }
  Vector GetVector(std::uint8_t number) override { return inner_.GetVector(number); }
  void SetVector(std::uint8_t number, Vector handler) override { inner_.SetVector(number, handler); }
  Status AllocateMemory(std::uint16_t paragraphs, std::uint16_t& segment) override {
    return Forward(inner_.AllocateMemory(paragraphs, segment));
  }
  Status FreeMemory(std::uint16_t segment) override { return Forward(inner_.FreeMemory(segment)); }
  void ConsoleOutput(std::string_view bytes) override { inner_.ConsoleOutput(bytes); }
  void Idle(std::uint32_t steps) override { inner_.Idle(steps); }
  void FlushAndReadKey() override { inner_.FlushAndReadKey(); }
  void ResetDisk() override { inner_.ResetDisk(); }
  std::uint8_t CurrentDrive() override { return inner_.CurrentDrive(); }
  Status GetCurrentDirectory(std::uint8_t drive, std::string& path) override;
  Status Create(std::string_view path, std::uint16_t attributes, std::uint16_t& handle) override;
  Status Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) override;
  Status Close(std::uint16_t handle) override;
  Status Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Status Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Status Delete(std::string_view path) override;
  Status Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) override;
  Status GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) override;
  Status SetDeviceInfo(std::uint16_t handle, std::uint16_t info) override;
  Status GetInputStatus(std::uint16_t handle, bool& ready) override;
  Status FindFirst(std::string_view pattern, std::uint16_t attributes, FindData& found) override;
  Status FindNext(FindData& found) override;
  Status GetExtendedError() override;
  Status TrueName(std::string_view path, std::string& canonical) override {
    return Forward(inner_.TrueName(path, canonical));
  }
  Status FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) override {
    return Forward(inner_.FreeOnDisk(handle, bytes));
  }
  [[noreturn]] void Exit(std::uint8_t status) override;

 private:
  enum Call : unsigned { kOpen, kCreate, kClose, kRead, kWrite, kDelete, kSeek, kInfo, kFind, kCwd };
  // A call passed on: once the DOS behind fails one, 59h is its own again.
  Status Forward(Status st) {
    if (st != 0) last_injected_ = false;
    return st;
  }
  // The fault for this call, if one is due; `held`: a file exists for a
  // sharing violation to hit.
  std::optional<Status> Inject(Call call, bool device = false, bool writing = false, bool held = true);
  bool Due(Call call);
  std::optional<bool> DeviceOf(std::uint16_t handle) const;  // null: not opened here

  Dos& inner_;
  FaultPlan plan_;
  void (*exit_)(std::uint8_t);
  int count_ = 0;           // calls the planned kind could hit so far
  int injected_count_ = 0;  // faults injected
  bool last_injected_ = false;
  Status extended_ = 0;                 // 59h's answer after an injected fault
  std::map<std::uint16_t, bool> open_;  // handles opened through here: a device?
  // The ledger of the first fault: each handle's name, what went through,
  // and the call under way.
  std::map<std::uint16_t, std::string> names_;
  std::map<std::string, std::uint64_t> read_, written_;
  std::string at_;
  std::uint16_t at_count_ = 0;
  std::optional<FaultPoint> first_fault_;
  void At(std::string name, std::uint16_t count = 0) {
    at_ = std::move(name);
    at_count_ = count;
  }
  void AtHandle(std::uint16_t handle, std::uint16_t count = 0) {
    auto it = names_.find(handle);
    At(it == names_.end() ? std::string() : it->second, count);
  }
};

}  // namespace dos
