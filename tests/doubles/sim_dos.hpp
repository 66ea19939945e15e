// A simulated DOS for tests: an in-memory drive C:, a captured console, and
// the platform's states that tests set (DOS version, memory, drives without
// a disk, a write-protected or full disk, files held by another program).
// Tests set the public fields before a run and read them after it. Exit
// throws RunEnded, so a run returns to the test. Faults of single calls are
// injected in front of it by FaultyDos.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/common.hpp"
#include "dos/dos.hpp"

namespace dos {

struct RunEnded {
  std::uint8_t status;
};

class SimDos final : public CommonDos {
 public:
  SimDos();

  // The platform as tests set it.
  Version version{5, 0};
  std::uint32_t memory = 640 * 1024;
  std::string command_tail;
  bool input_is_console = true;
  bool output_is_console = true;
  Status memory_error = 0;                // what 48h and 49h answer
  std::set<char> drives_without_disk;     // any access there: drive not ready
  bool write_protected = false;           // drive C:
  std::optional<std::size_t> free_space;  // bytes left on drive C:, for its files and a console file there
  // Standard output, when it is not the console: by default a file on
  // another drive than C:; kInfoDriveC puts it on C:, where its bytes take
  // room as the files' do (what does not fit is lost).
  std::uint16_t output_info = 0x0003;
  // A write that reaches this offset of a file writes what comes before it
  // and fails: with access denied, or with a critical error (a disk error).
  std::optional<std::size_t> write_fault_at;
  bool write_fault_critical = false;
  std::string keyboard;  // what KYBD: and CON read

  // What the run did.
  std::string console;
  int idles = 0;
  int keys_read = 0;
  int disk_resets = 0;
  bool break_check = true;
  // The calls of the run in their order: the file calls and the console
  // output, each with its handle and, for reads, writes (what reached the
  // file), the console and names, its bytes. A write of nothing is a "cut".
  struct Call {
    std::string name;
    std::uint16_t handle = 0;
    std::string bytes;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  int Count(std::string_view name) const;  // the calls of this name
  bool TouchedFiles() const;               // a call other than the console's

  // The disk.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, const std::string& data, std::uint8_t attributes = 0);
  void SetCurrentDirectory(const std::string& path);  // without drive or leading backslash
  void LockFile(const std::string& path);             // another program holds it: sharing violation
  std::optional<std::string> FileData(const std::string& path) const;
  bool Exists(const std::string& path) const;
  int OpenHandles() const { return handles_.Count(); }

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
  struct Entry {
    bool directory = false;
    bool locked = false;
    std::string data;
    std::uint8_t attributes = 0;
    std::map<std::string, Entry> children;
  };
  struct Handle {
    std::vector<std::string> path;  // empty for a device
    std::string device;
    std::uint8_t access = 0;
    std::size_t pos = 0;
    std::uint16_t info = 0;
  };
  struct Parsed {
    char drive = 'C';
    std::vector<std::string> parts;  // upper case, 8.3, . and .. resolved
    std::string device;
  };

  Status Parse(std::string_view path, Parsed& out);
  Parsed Fixture(const std::string& path);
  Entry* Lookup(const std::vector<std::string>& parts);
  const Entry* Lookup(const std::vector<std::string>& parts) const;
  Entry* Parent(const std::vector<std::string>& parts);
  Status AddHandle(Handle&& h, std::uint16_t& handle);

  Entry root_;
  std::vector<std::string> cwd_;
  HandleTable<Handle> handles_;
  std::size_t keyboard_pos_ = 0;
};

}  // namespace dos
