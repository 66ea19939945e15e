// The program run in the tests' own process over the host layer of the
// build: the layer, the command tail of the words given, the end of the run
// coming back to the test, and standard output into a file meanwhile.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#undef GetCurrentDirectory  // the layer's own, not the Win32 macro

#include "dos/win32/win32_dos.hpp"
#else
#include <fcntl.h>
#include <unistd.h>

#include "dos/posix/posix_dos.hpp"
#endif
#include "tests/doubles/sim_dos.hpp"

namespace varno::testing {

#ifdef _WIN32
using HostDos = dos::Win32Dos;
#else
using HostDos = dos::PosixDos;
#endif

// The host layer with the command tail of the words given, and the end of
// the run coming back to the test.
class InProcess final : public dos::Dos {
 public:
  InProcess(dos::Dos& host, std::string tail) : host_(host), tail_(std::move(tail)) {}
  std::string CommandTail() override { return tail_; }
  void SpellWord(std::string_view w, std::string_view typed) override { host_.SpellWord(w, typed); }
  std::uint32_t MemorySize() override { return host_.MemorySize(); }
  dos::Version GetVersion() override { return host_.GetVersion(); }
  bool GetBreakCheck() override { return host_.GetBreakCheck(); }
  void SetBreakCheck(bool on) override { host_.SetBreakCheck(on); }
  dos::Vector GetVector(std::uint8_t n) override { return host_.GetVector(n); }
  void SetVector(std::uint8_t n, dos::Vector v) override { host_.SetVector(n, v); }
  dos::Status AllocateMemory(std::uint16_t p, std::uint16_t& s) override { return host_.AllocateMemory(p, s); }
  dos::Status FreeMemory(std::uint16_t s) override { return host_.FreeMemory(s); }
  void ConsoleOutput(std::string_view b) override { host_.ConsoleOutput(b); }
  void Idle(std::uint32_t steps) override { host_.Idle(steps); }
  void FlushAndReadKey() override { host_.FlushAndReadKey(); }
  void ResetDisk() override { host_.ResetDisk(); }
  std::uint8_t CurrentDrive() override { return host_.CurrentDrive(); }
  dos::Status GetCurrentDirectory(std::uint8_t d, std::string& p) override { return host_.GetCurrentDirectory(d, p); }
  dos::Status Create(std::string_view p, std::uint16_t a, std::uint16_t& h) override { return host_.Create(p, a, h); }
  dos::Status Open(std::string_view p, std::uint8_t m, std::uint16_t& h) override { return host_.Open(p, m, h); }
  dos::Status Close(std::uint16_t h) override { return host_.Close(h); }
  dos::Status Read(std::uint16_t h, void* b, std::uint16_t c, std::uint16_t& d) override {
    return host_.Read(h, b, c, d);
  }
  dos::Status Write(std::uint16_t h, const void* b, std::uint16_t c, std::uint16_t& d) override {
    if (h > 4 && c > largest_write) largest_write = c;
    return host_.Write(h, b, c, d);
  }
  dos::Status Delete(std::string_view p) override { return host_.Delete(p); }
  dos::Status Seek(std::uint16_t h, std::uint8_t o, std::int32_t off, std::uint32_t& pos) override {
    return host_.Seek(h, o, off, pos);
  }
  dos::Status GetDeviceInfo(std::uint16_t h, std::uint16_t& i) override { return host_.GetDeviceInfo(h, i); }
  dos::Status SetDeviceInfo(std::uint16_t h, std::uint16_t i) override { return host_.SetDeviceInfo(h, i); }
  dos::Status GetInputStatus(std::uint16_t h, bool& r) override { return host_.GetInputStatus(h, r); }
  dos::Status FindFirst(std::string_view p, std::uint16_t a, dos::FindData& f) override {
    return host_.FindFirst(p, a, f);
  }
  dos::Status FindNext(dos::FindData& f) override { return host_.FindNext(f); }
  dos::Status GetExtendedError() override { return host_.GetExtendedError(); }
  dos::Status TrueName(std::string_view p, std::string& c) override { return host_.TrueName(p, c); }
  dos::Status FreeOnDisk(std::uint16_t h, std::uint64_t& b) override { return host_.FreeOnDisk(h, b); }
  [[noreturn]] void Exit(std::uint8_t status) override { throw dos::RunEnded{status}; }

  std::uint16_t largest_write = 0;  // the most bytes that one write to a file took

 private:
  dos::Dos& host_;
  std::string tail_;
};

// The command tail of words, as a shell hands them over.
inline std::string Tail(const std::vector<std::string>& words) {
  std::string tail;
  for (const std::string& w : words) {
    if (!tail.empty()) tail.push_back(' ');
    tail += w.empty() || w.find(' ') != std::string::npos ? "\"" + w + "\"" : w;
  }
  return tail;
}

// The words as argv: the program's name first.
struct Argv {
  explicit Argv(const std::vector<std::string>& words) : store(words) {
    store.insert(store.begin(), "varno");
    for (std::string& s : store) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store.size()); }
  std::vector<std::string> store;
  std::vector<char*> pointers;
};

// Standard output into a file for as long as it lives.
class ConsoleToFile {
 public:
  explicit ConsoleToFile(const std::filesystem::path& file) {
#ifdef _WIN32
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    file_ = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
#else
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
#endif
  }
  ~ConsoleToFile() {
#ifdef _WIN32
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(file_);
#else
    dup2(saved_, 1);
    close(saved_);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE saved_ = nullptr, file_ = nullptr;
#else
  int saved_ = -1;
#endif
};

}  // namespace varno::testing
