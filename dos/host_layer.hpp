// The open, create and delete of a host file, written once for every host
// layer: resolve the name, look at what it reaches, hold that to what the
// run first saw of it, open it at its held directory, check that the open
// landed on that entry (identity, and the handle's own name where the host
// could resolve a name of its own), lock, and only then cut, write or
// remove. A host layer supplies the primitives alone (below); the layers
// differ in nothing else, and every primitive call of the sequence passes
// the test hook first, so that another program may act between any two.
#pragma once

#include <cstdint>
#include <string>

#include "dos/common.hpp"
#include "dos/dos.hpp"
#include "dos/host_names.hpp"

namespace dos {

// A host's handle of an open file, as the shared sequence carries it.
using HostHandle = std::intptr_t;
constexpr HostHandle kNoHandle = -1;

// What an entry is, as a look at it at its held directory shows.
struct EntryStatus {
  enum Kind : std::uint8_t { File, Directory, Link, Fifo, Device, Other };
  Kind kind = Other;
  Identity id;  // none (zeros) where the host gives none
  bool read_only = false, hidden = false, system = false;
};

// How a primitive went, in the terms the sequence decides by; `error` is
// the host's own, for the layer's table to map.
struct HostResult {
  enum Outcome : std::uint8_t { Done, Missing, Exists, Link, Denied, Failed };
  Outcome outcome = Done;
  unsigned long error = 0;
};

// An open at a held directory: never through a link unless `follow`; a
// new entry made, or an existing one opened, as `make` says.
struct OpenHow {
  enum Make : std::uint8_t { Existing, New, ToRemove };
  std::uint8_t access = kAccessRead;
  std::uint8_t sharing = 0;
  Make make = Existing;
  bool follow = false;
};

// The lock that stands for a DOS sharing mode where a host locks a whole
// file for readers or for one writer: a compatibility-mode reader shares
// with readers, a writer with nobody, a deny-none reader with anyone.
enum class WholeLock : std::uint8_t { None, Shared, Exclusive };
WholeLock LockFor(std::uint8_t access, std::uint8_t sharing);

// The host calls that the sequence makes, as the test hook sees them.
enum class HostCall : std::uint8_t { OpenDirectory, List, Has, Stat, Open, Identify, Lands, Lock, Truncate, Remove };
constexpr int kHostCalls = 10;

class HostLayer : public CommonDos, protected HostFiles {
 public:
  Status Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) final;
  Status Create(std::string_view path, std::uint16_t attributes, std::uint16_t& handle) final;
  Status Delete(std::string_view path) final;
  // 4Eh: the ordinary files that the resolved name matches, under their DOS
  // names (HostNames::Matching).
  Status FindFirst(std::string_view pattern, std::uint16_t attributes, FindData& found) final;
  void SpellWord(std::string_view word, std::string_view typed) final { names_.Spell(word, typed); }

  // For the tests: what another program does right before each host call
  // that names reach files by. Null: nothing.
  void Meanwhile(void (*hook)(HostCall call)) { meanwhile_ = hook; }

 protected:
  explicit HostLayer(bool ignores_case) : names_(*this, ignores_case) {}
  void Between(HostCall call) {
    if (meanwhile_) meanwhile_(call);
  }

  // What the name lookup asks of the host, each call passing the hook.
  Status OpenDirectory(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) final {
    Between(HostCall::OpenDirectory);
    return OpenDirectoryAt(parent, name, through_link, dir);
  }
  Status List(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>& shorts,
              bool& whole) final {
    Between(HostCall::List);
    shorts.clear();
    Status st = ListAt(dir, names, shorts, whole);
    shorts.resize(names.size());
    return st;
  }
  bool Has(const HostDir& dir, const std::string& name) final {
    Between(HostCall::Has);
    return HasAt(dir, name);
  }

  // The primitives of a host.
  // A link is no directory unless `through_link`: the open itself tells.
  virtual Status OpenDirectoryAt(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) = 0;
  virtual Status ListAt(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>& shorts,
                        bool& whole) = 0;
  virtual bool HasAt(const HostDir& dir, const std::string& name) = 0;
  virtual Status Resolve(std::string_view path, HostEntry& out) = 0;
  virtual Status OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle) = 0;
  // The entry of exactly this name at a held directory, a link followed or
  // not: whether it is there.
  virtual bool StatAt(const HostDir& dir, const std::string& entry, bool follow, EntryStatus& status) = 0;
  virtual HostResult OpenAt(const HostDir& dir, const std::string& entry, const OpenHow& how, HostHandle& out) = 0;
  // What an open handle is: false where the host will not say.
  virtual bool IdentifyHandle(HostHandle h, EntryStatus& status, std::uint32_t& links) = 0;
  // Whether the handle is the entry of exactly that name in that
  // directory, by the handle's own name, where the host may resolve a name
  // to another entry (a twin in case, a short name of the file system).
  virtual bool Lands(HostHandle h, const HostEntry& r, bool reading) = 0;
  virtual Status LockHandle(HostHandle h, std::uint8_t access, std::uint8_t sharing) = 0;
  virtual HostResult TruncateHandle(HostHandle h) = 0;
  // Removes the entry that `held` (or, with none, the name alone) is,
  // where it still is `expected`.
  virtual HostResult RemoveAt(const HostDir& dir, const std::string& entry, HostHandle held,
                              const Identity& expected) = 0;
  virtual void CloseHandleOf(HostHandle h) = 0;
  virtual Status HostError(unsigned long error, bool device, bool writing) = 0;
  // Whether a handle of the run reaches this file.
  virtual bool HeldByRun(const Identity& id) = 0;
  // A file opened and checked, given its DOS handle.
  virtual Status AddFile(HostHandle h, std::uint8_t access, EntryStatus::Kind kind, const Identity& id,
                         std::uint16_t& handle) = 0;
  // A FIFO, opened when first read or written (opening it lets its writer
  // start): refused now where the run may not use it so.
  virtual Status AddLater(const HostEntry& r, std::uint8_t access, const Identity& id, std::uint16_t& handle) = 0;

  HostNames names_;

 private:
  // What the entry is now, and that it is what the run first saw of it.
  Status Identified(const HostEntry& r, Seen& now, EntryStatus& self, EntryStatus& target);
  // That an open handle is the entry looked at, of the identity expected,
  // and, to be written, no file of another handle of the run; a file is
  // then locked for the sharing mode and must still be the entry named.
  Status Checked(HostHandle h, const HostEntry& r, const Identity& expected, std::uint8_t access, std::uint8_t sharing,
                 EntryStatus& opened);

  void (*meanwhile_)(HostCall) = nullptr;
};

}  // namespace dos
