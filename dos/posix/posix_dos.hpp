// DOS services on a POSIX host: the host's files seen as drive C:.
//
// Drive C: is the host root and the current drive; the current directory
// is the one the program was started in, held by the kernel for the run and
// reached through it, and its parents through it too (..), never found
// again by a path. Directories below are held by handles of their own
// (openat), each opened once. Names are found as the shared lookup says
// (host_names.hpp): by the spelling typed, else in any case or by alias
// when one entry alone answers. The DOS devices CON, NUL, AUX, PRN,
// COM1-COM4, LPT1-LPT3 and CLOCK$ are found by name in any directory. Host
// errors map to DOS errors and critical errors in one table
// (posix_errors.cpp).
//
// One name reaches one host file, the one the run identified for it. What
// an open, create or delete opened is checked (its device and inode)
// against what the run first saw of the entry, and a file to be written
// against every file of the run's other handles, before anything is cut or
// written; a create never follows a link and never makes a file over one
// that the lookup did not see. Opens take advisory locks for the DOS
// sharing modes, so that runs at once on one file refuse each other as DOS
// with file sharing does: a compatibility-mode reader shares with readers,
// a writer with nobody, a deny-none reader with anyone. A FIFO is opened at
// its first read or write, so that probing it takes none of its data.
// Standard handles that come closed are opened on /dev/null, so no file of
// the run takes console bytes.
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/common.hpp"
#include "dos/dos.hpp"
#include "dos/host_layer.hpp"

namespace dos {

class PosixDos final : public HostLayer {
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
  Status Close(std::uint16_t handle) override;
  Status Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Status Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) override;
  Status Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) override;
  Status GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) override;
  Status SetDeviceInfo(std::uint16_t handle, std::uint16_t info) override;
  Status GetInputStatus(std::uint16_t handle, bool& ready) override;
  Status TrueName(std::string_view path, std::string& canonical) override;
  Status FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) override;
  [[noreturn]] void Exit(std::uint8_t status) override;

  // For the tests: host steps of the name lookup that fail when `fault`
  // says so, as they fail on a host short of descriptors or beside another
  // program: a listing as for want of descriptors, the identity check of a
  // file opened as for an entry that changed. Null: none fails.
  enum class HostStep : std::uint8_t { List, Identity };
  void FailHostSteps(bool (*fault)(HostStep step)) { step_fault_ = fault; }

 private:
  struct Handle {
    int fd = -1;
    std::uint8_t access = kAccessReadWrite;  // as opened: a read-only handle refuses writes, and so on
    bool device = false;
    bool regular = false;  // a regular file, whose reads never wait
    std::uint16_t info = 0;
    Identity id;  // of a file: what it is, to tell it from the files of other handles
    // A FIFO is opened at its first use: these say how, and what it must be.
    int later_dir = -1;
    std::string later;
    int later_flags = 0;
    ReadAhead ahead;  // a regular file's bytes, read ahead

    void Unread();
  };
  Status Resolve(std::string_view path, HostEntry& out) override;
  // The directory the program was started in, held, with the way to it
  // from the root; found once, by the host's own current directory.
  Status Current(HostNames::Dir*& dir);
  // The primitives of the shared open, create and delete (host_layer.hpp).
  bool StatAt(const HostDir& dir, const std::string& entry, bool follow, EntryStatus& status) override;
  HostResult OpenAt(const HostDir& dir, const std::string& entry, const OpenHow& how, HostHandle& out) override;
  bool IdentifyHandle(HostHandle h, EntryStatus& status, std::uint32_t& links) override;
  bool Lands(HostHandle h, const HostEntry& r, bool reading) override;
  Status LockHandle(HostHandle h, std::uint8_t access, std::uint8_t sharing) override;
  HostResult TruncateHandle(HostHandle h) override;
  HostResult RemoveAt(const HostDir& dir, const std::string& entry, HostHandle held, const Identity& expected) override;
  void CloseHandleOf(HostHandle h) override;
  Status HostError(unsigned long error, bool device, bool writing) override;
  bool HeldByRun(const Identity& id) override;
  Status AddFile(HostHandle h, std::uint8_t access, EntryStatus::Kind kind, const Identity& id,
                 std::uint16_t& handle) override;
  Status AddLater(const HostEntry& r, std::uint8_t access, const Identity& id, std::uint16_t& handle) override;
  // What the name lookup asks of the host.
  Status OpenDirectoryAt(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) override;
  Status ListAt(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>& shorts,
                bool& whole) override;
  bool HasAt(const HostDir& dir, const std::string& name) override;
  bool Describe(const HostDir& dir, const std::string& name, FindData& found) override;
  void CloseDirectory(HostDir& dir) override;
  std::string Join(const std::string& dir, const std::string& name) override;
  Status Ready(Handle& h);
  Status Fill(Handle& h);  // the host buffer of a file, read again once it is all taken
  Status AddHandle(Handle&& h, std::uint16_t& handle);
  Status OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle) override;

  int argc_;
  char** argv_;  // the command-line words as typed
  HostNames::Dir* cwd_ = nullptr;
  bool no_cwd_ = false;  // the working directory could not be taken at the first name
  bool (*step_fault_)(HostStep) = nullptr;
  HandleTable<Handle> handles_;
  bool break_check_ = true;
  struct sigaction saved_interrupt_ {};
  bool interrupt_saved_ = false;
};

}  // namespace dos
