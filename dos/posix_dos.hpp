// DOS services on a POSIX host: the host's files seen as drive C:.
//
// Drive C: is the host root and the current drive; the host working
// directory is the current directory. Names are looked up component by
// component, case-insensitively; a host name that is not a valid 8.3 name is
// also seen under an alias of the form BASENA~1.EXT. The DOS devices CON,
// NUL, AUX, PRN, COM1-COM4, LPT1-LPT3 and CLOCK$ are found by name in any
// directory. Host errors map to DOS errors and critical errors in one table
// (posix_errors.cpp).
//
// One name reaches one host file. A component that the full-name rules
// shortened from a name the user typed (DATA.JSO from data.jsonl) names the
// host entry of that typed name and no other; the exact spelling typed wins
// over another case; a file is never created over one that the lookup could
// not see. Opens take advisory locks for the DOS sharing modes, so that runs
// at once on one file refuse each other as DOS with file sharing does: a
// compatibility-mode reader shares with readers, a writer with nobody, a
// deny-none reader with anyone. A FIFO is opened at its first read or
// write, so that probing it takes none of its data. Standard handles that
// come closed are opened on /dev/null, so no file of the run takes console
// bytes.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/common.hpp"
#include "dos/dos.hpp"
#include "dos/host_names.hpp"

namespace dos {

class PosixDos final : public CommonDos, private HostFiles {
 public:
  PosixDos(int argc, char** argv);
  ~PosixDos() override;

  std::string CommandTail() override;
  std::uint32_t MemorySize() override;
  Version GetVersion() override;
  bool GetBreakCheck() override;
  void SetBreakCheck(bool on) override;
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
  Status TrueName(std::string_view path, std::string& canonical) override;
  Status FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) override;
  [[noreturn]] void Exit(std::uint8_t status) override;

 private:
  struct Handle {
    int fd = -1;
    std::uint8_t access = kAccessReadWrite;  // as opened: a read-only handle refuses writes, and so on
    bool device = false;
    std::uint16_t info = 0;
    // A FIFO is opened at its first use: these say how.
    std::string later;
    int later_flags = 0;
    // Reads are served from a larger host buffer; the host position runs
    // ahead of the DOS position by what is left in it.
    std::vector<char> buffer;
    std::size_t pos = 0, filled = 0;

    void Unread();
  };
  Status Resolve(std::string_view path, HostEntry& out);
  // What the name lookup asks of the host.
  Status List(const std::string& dir, std::vector<std::string>& names) override;
  bool Has(const std::string& dir, const std::string& name) override;
  bool IsDirectory(const std::string& path) override;
  std::string Join(const std::string& dir, const std::string& name) override;
  std::string Parent(const std::string& dir) override;
  bool Describe(const std::string& path, FindData& found) override;
  Status Lock(int fd, const std::string& path, std::uint8_t access, std::uint8_t sharing);
  Status Ready(Handle& h);
  Status HostError(int error, bool device, bool writing);
  Status AddHandle(Handle&& h, std::uint16_t& handle);
  Status OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle);

  int argc_;
  char** argv_;  // the command-line words as typed
  HostNames names_;
  HandleTable<Handle> handles_;
  bool break_check_ = true;
  struct sigaction saved_interrupt_ {};
  bool interrupt_saved_ = false;
};

}  // namespace dos
