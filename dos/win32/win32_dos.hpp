// DOS services on Windows: the real drives, the process's current
// directory, native sharing modes.
//
// Names are DOS names on the Windows drives, read from Windows in UTF-16
// and never best-fitted: an entry whose name holds a character that the
// code page lacks answers to its alias alone. A host entry whose name is not
// a valid 8.3 name is seen under the same aliases as on other hosts (BAS~HASH
// .EXT, made by this layer; the file system's own short names are no way in,
// but one more name an entry answers to, so that a name that is also
// another entry's spelling or alias reaches none), and a
// component that the full-name rules shortened from a name the user typed
// (DATA.JSO from data.jsonl) reaches that typed name and no other. Paths go
// to Windows as they stand (\\?\), and a trailing dot or blank is read as
// DOS reads it. The devices NUL and CON are the Windows ones (CONIN$ and
// CONOUT$ are CON); AUX, PRN, every COMn and LPTn and CLOCK$ have nothing
// behind them (not ready). Opens share a file as DOS's sharing modes say,
// through the native share modes, between programs as within one; a file
// open anywhere is not deleted, nor is a hidden or system file. A file is
// never created over one that the lookup did not see, and an open that
// reaches another entry than the one looked up is refused: an entry is
// known by its volume and file index, taken as the run first saw it. Host errors map
// to DOS errors and critical errors in one table (win32_errors.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/common.hpp"
#include "dos/dos.hpp"
#include "dos/host_layer.hpp"

namespace dos {

class Win32Dos final : public HostLayer {
 public:
  // The words of the process's command line, as the layer reads names: in
  // the code page, with a question mark for what it lacks.
  static std::vector<std::string> CommandWords();
  Win32Dos(int argc, char** argv);
  ~Win32Dos() override;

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

 private:
  struct Handle {
    void* host = nullptr;  // the Windows handle
    std::uint8_t access = kAccessReadWrite;
    bool device = false;
    std::uint16_t info = 0;
    Identity id;         // the file it reaches; none for a device
    ReadAhead ahead;     // a disk file's bytes, read ahead
    bool disk = false;   // a disk file, whose reads are read ahead
    bool typed = false;  // whether it is one has been asked of Windows
  };
  Status Resolve(std::string_view path, HostEntry& out) override;
  Status Directory(char drive, std::string& dir);  // the current directory of a drive, as a host path
  Status DirectoryOf(char drive, HostNames::Dir*& dir);
  // What the name lookup asks of the host.
  Status OpenDirectoryAt(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) override;
  Status ListAt(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>& shorts,
                bool& whole) override;
  bool HasAt(const HostDir& dir, const std::string& name) override;
  bool Describe(const HostDir& dir, const std::string& name, FindData& found) override;
  void CloseDirectory(HostDir& dir) override;
  std::string Join(const std::string& dir, const std::string& name) override;
  Status AddHandle(Handle&& h, std::uint16_t& handle);
  Status OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle) override;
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
  // Reads and writes of the bytes themselves: a disk file read ahead, and
  // its host position given back before it is moved or written at; a
  // write that the host takes in part asked again for the rest.
  Status Fill(Handle& h);  // the bytes read ahead, read again once all are taken
  static bool IsDisk(Handle& h);
  static void Unread(Handle& h);
  Status WriteAll(Handle& h, const void* buffer, std::uint16_t count, std::uint16_t& done);

  int argc_;
  char** argv_;
  HandleTable<Handle> handles_;
  HostNames::Dir* current_[26] = {};  // each drive's current directory, held from its first use
  bool break_check_ = true;
};

}  // namespace dos
