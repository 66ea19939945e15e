// The DOS of a run as the runtime calls it: in front of the platform's, so
// that the blocks held (and the console bytes held after them) reach the
// file before any call but those that change nothing anyone can see and a
// read that will not wait. Every call of the runtime passes here, so none
// can be missed. The same calls as dos::Dos, not virtual: the DOS build
// counts its statics in bytes.
#pragma once

#include <cstdlib>

#include "dos/dos.hpp"

namespace varno {

// True when blocks are held; WriteGathered writes them (channel_table.hpp).
bool Holding();
void WriteGathered();

class HeldBlocksFirst {
 public:
  explicit HeldBlocksFirst(dos::Dos& inner) : inner_(inner) {}

  // What only asks, and changes nothing: passed on as it is.
  std::string CommandTail() { return inner_.CommandTail(); }
  void SpellWord(std::string_view word, std::string_view typed) { inner_.SpellWord(word, typed); }
  std::uint32_t MemorySize() { return inner_.MemorySize(); }
  dos::Version GetVersion() { return inner_.GetVersion(); }
  bool GetBreakCheck() { return inner_.GetBreakCheck(); }
  dos::Vector GetVector(std::uint8_t number) { return inner_.GetVector(number); }
  std::uint8_t CurrentDrive() { return inner_.CurrentDrive(); }
  dos::Status GetInputStatus(std::uint16_t handle, bool& ready) { return inner_.GetInputStatus(handle, ready); }
  dos::Status GetExtendedError() { return inner_.GetExtendedError(); }
  dos::Status FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) { return inner_.FreeOnDisk(handle, bytes); }
  void ResetDisk() { inner_.ResetDisk(); }  // inside a failing call, by the critical-error handler

  // A read that may wait: what was printed before it shows first.
  dos::Status Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
    bool ready = false;
    if (Holding() && (inner_.GetInputStatus(handle, ready) != 0 || !ready)) WriteGathered();
    return inner_.Read(handle, buffer, count, done);
  }

  // Everything else, after what is held.
  void SetBreakCheck(bool on) { First(), inner_.SetBreakCheck(on); }
  void SetVector(std::uint8_t number, dos::Vector handler) { First(), inner_.SetVector(number, handler); }
  dos::Status AllocateMemory(std::uint16_t paragraphs, std::uint16_t& segment) {
    return First(), inner_.AllocateMemory(paragraphs, segment);
  }
  dos::Status FreeMemory(std::uint16_t segment) { return First(), inner_.FreeMemory(segment); }
  void ConsoleOutput(std::string_view bytes) { First(), inner_.ConsoleOutput(bytes); }
  void Idle(std::uint32_t steps) { First(), inner_.Idle(steps); }
  void FlushAndReadKey() { First(), inner_.FlushAndReadKey(); }
  dos::Status GetCurrentDirectory(std::uint8_t drive, std::string& path) {
    return First(), inner_.GetCurrentDirectory(drive, path);
  }
  dos::Status Create(std::string_view path, std::uint16_t attributes, std::uint16_t& handle) {
    return First(), inner_.Create(path, attributes, handle);
  }
  dos::Status Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
    return First(), inner_.Open(path, mode, handle);
  }
  dos::Status Close(std::uint16_t handle) { return First(), inner_.Close(handle); }
  dos::Status Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
    return First(), inner_.Write(handle, buffer, count, done);
  }
  dos::Status Delete(std::string_view path) { return First(), inner_.Delete(path); }
  dos::Status Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
    return First(), inner_.Seek(handle, origin, offset, position);
  }
  dos::Status GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
    return First(), inner_.GetDeviceInfo(handle, info);
  }
  dos::Status SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
    return First(), inner_.SetDeviceInfo(handle, info);
  }
  dos::Status FindFirst(std::string_view pattern, std::uint16_t attributes, dos::FindData& found) {
    return First(), inner_.FindFirst(pattern, attributes, found);
  }
  dos::Status FindNext(dos::FindData& found) { return First(), inner_.FindNext(found); }
  dos::Status TrueName(std::string_view path, std::string& canonical) {
    return First(), inner_.TrueName(path, canonical);
  }
  [[noreturn]] void Exit(std::uint8_t status) {
    First();
    inner_.Exit(status);
    std::abort();  // DOS's exit does not come back
  }

 private:
  // The one place where held blocks are written before another call.
  static void First() {
    if (Holding()) WriteGathered();
  }

  dos::Dos& inner_;
};

}  // namespace varno
