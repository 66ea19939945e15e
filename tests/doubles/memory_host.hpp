// The shared open, create and delete over host primitives held in memory:
// a tree of directories and files, names matched in their exact case as a
// POSIX host matches them, each entry of an identity of its own. The
// conformance suite holds the one sequence on these primitives beside the
// POSIX and Windows ones, and the hook between host calls runs in-process
// with no file system under it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/common.hpp"
#include "dos/host_layer.hpp"

namespace dos {

class MemoryHost final : public HostLayer {
 public:
  struct Node {
    bool directory = false;
    bool read_only = false;
    std::uint64_t inode = 0;
    std::uint32_t links = 0;  // entries that name it
    std::string bytes;
    std::map<std::string, std::shared_ptr<Node>> entries;
    int shared = 0;  // locks held on it: shared ones, and whether one is exclusive
    bool exclusive = false;
  };

  // The run starts in `/work` (host names).
  MemoryHost();
  ~MemoryHost() override;

  // What another program does to the tree, by host path from the root
  // (`work/a.txt`): an entry made, replaced or removed behind the run.
  void PutFile(const std::string& path, const std::string& bytes, bool read_only = false);
  void PutDirectory(const std::string& path);
  bool Remove(const std::string& path);
  bool Rename(const std::string& from, const std::string& to);
  std::shared_ptr<Node> Lookup(const std::string& path);
  // Listings fail from now on as for want of handles.
  void FailListings() { fail_listings_ = true; }

  std::string CommandTail() override { return {}; }
  std::uint32_t MemorySize() override { return 640 * 1024; }
  Version GetVersion() override { return {5, 0}; }
  bool GetBreakCheck() override { return break_check_; }
  void SetBreakCheck(bool on) override { break_check_ = on; }
  Status AllocateMemory(std::uint16_t, std::uint16_t& segment) override {
    segment = 0x2000;
    return 0;
  }
  Status FreeMemory(std::uint16_t) override { return 0; }
  void ConsoleOutput(std::string_view bytes) override { console_.append(bytes); }
  void Idle(std::uint32_t) override {}
  void FlushAndReadKey() override {}
  void ResetDisk() override {}
  std::uint8_t CurrentDrive() override { return 2; }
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
  // A host handle: the node opened, and the lock it took.
  struct Opened {
    std::shared_ptr<Node> node;
    int lock = 0;  // 0 none, 1 shared, 2 exclusive
  };
  struct Handle {
    HostHandle host = kNoHandle;  // none for a device
    std::uint8_t access = kAccessReadWrite;
    bool device = false;
    std::uint16_t info = 0;
    Identity id;
    std::uint64_t pos = 0;
  };

  Status Current(HostNames::Dir*& dir);
  Node* NodeOf(const HostDir& dir);
  Node* Held(HostHandle h);
  std::shared_ptr<Node> Parent(const std::string& path, std::string& leaf);
  std::shared_ptr<Node> Make(bool directory);

  Status Resolve(std::string_view path, HostEntry& out) override;
  Status OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle) override;
  bool StatAt(const HostDir& dir, const std::string& entry, bool follow, EntryStatus& status) override;
  HostResult OpenAt(const HostDir& dir, const std::string& entry, const OpenHow& how, HostHandle& out) override;
  bool IdentifyHandle(HostHandle h, EntryStatus& status, std::uint32_t& links) override;
  bool Lands(HostHandle, const HostEntry&, bool) override { return true; }
  Status LockHandle(HostHandle h, std::uint8_t access, std::uint8_t sharing) override;
  HostResult TruncateHandle(HostHandle h) override;
  HostResult RemoveAt(const HostDir& dir, const std::string& entry, HostHandle held, const Identity& expected) override;
  void CloseHandleOf(HostHandle h) override;
  Status HostError(unsigned long error, bool, bool) override { return Fail(static_cast<Status>(error)); }
  bool HeldByRun(const Identity& id) override;
  Status AddFile(HostHandle h, std::uint8_t access, EntryStatus::Kind kind, const Identity& id,
                 std::uint16_t& handle) override;
  Status AddLater(const HostEntry&, std::uint8_t, const Identity&, std::uint16_t&) override {
    return Fail(kAccessDenied);  // no FIFOs here
  }
  Status OpenDirectoryAt(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) override;
  Status ListAt(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>& shorts,
                bool& whole) override;
  bool HasAt(const HostDir& dir, const std::string& name) override;
  bool Describe(const HostDir& dir, const std::string& name, FindData& found) override;
  void CloseDirectory(HostDir& dir) override;
  std::string Join(const std::string& dir, const std::string& name) override {
    return dir == "/" ? "/" + name : dir + "/" + name;
  }

  std::shared_ptr<Node> root_;
  std::uint64_t next_inode_ = 1;
  std::map<int, std::shared_ptr<Node>> dirs_;  // held directories, by handle
  int next_dir_ = 1;
  std::map<HostHandle, Opened> open_;  // host handles
  HostHandle next_open_ = 1;
  HandleTable<Handle> handles_;
  HostNames::Dir* cwd_ = nullptr;
  bool fail_listings_ = false;
  bool break_check_ = true;
  std::string console_;
};

}  // namespace dos
