// DOS services on DOS itself: each call is the INT 21h function named
// beside it in dos/dos.hpp, in the real mode of a 386 or later.
//
// The command tail and the top of memory come from the program segment
// prefix, copied by the start-up. DOS cannot be entered again inside a
// critical error: the 24h handler of the start-up notes the error and tells
// DOS to fail the call, and the layer hands the error to the run's handler
// (the 24h vector that the run set) once the call has returned. Ctrl-C and
// Ctrl-Break are ignored.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.hpp"

namespace dos {

struct Registers;  // of an INT 21h call (int21_dos.cpp)

class Int21Dos final : public Dos {
 public:
  Int21Dos();

  std::string CommandTail() override;
  std::uint32_t MemorySize() override;
  Version GetVersion() override;
  bool GetBreakCheck() override;
  void SetBreakCheck(bool on) override;
  Vector GetVector(std::uint8_t number) override;
  void SetVector(std::uint8_t number, Vector handler) override;
  Status AllocateMemory(std::uint16_t paragraphs, std::uint16_t& segment) override;
  Status FreeMemory(std::uint16_t segment) override;
  void ConsoleOutput(std::string_view bytes) override;
  void Idle(std::uint32_t steps) override;
  void FlushAndReadKey() override;
  void ResetDisk() override;
  std::uint8_t CurrentDrive() override;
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
  Status TrueName(std::string_view path, std::string& canonical) override;
  [[noreturn]] void Exit(std::uint8_t status) override;

 private:
  // The vectors the run sets, kept here: their handlers are C++ functions,
  // not interrupt handlers. A few suffice; DOS keeps the rest.
  struct Kept {
    std::uint8_t number;
    Vector handler;
  };
  Kept kept_[8] = {};
  int kept_count_ = 0;
  Vector* Slot(std::uint8_t number);

  // The file open for writing (the mail-merge file: a run writes one at a
  // time), followed so that its close can tell whether the disk kept what
  // was written: where its bytes end, by the writes, the cuts (writes of
  // no bytes) and the seeks to its end. Its name is kept for reading the
  // length back after the close.
  struct Written {
    std::uint16_t handle = 0;
    bool open = false, wrote = false;
    std::uint32_t position = 0, end = 0;
    char path[130] = {};
  };
  Written written_;
  Written* Following(std::uint16_t handle) { return written_.open && written_.handle == handle ? &written_ : nullptr; }
  Status ReadBackLength();

  // An INT 21h call and its outcome as the interface gives it, a critical
  // error noted during it handed to the run's 24h handler first.
  Status Call(Registers& r);
  // 3Fh and 40h.
  Status Transfer(std::uint16_t ax, std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done);
};

}  // namespace dos
