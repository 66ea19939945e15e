// What every implementation of the DOS services keeps alike, written once:
// the interrupt vectors, the extended error of the last failure and the
// dispatch of a critical error through the 24h vector, the searches under
// way, and the table of handle numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "dos/dos.hpp"

namespace dos {

// What a host error is in DOS's terms: an error code, a critical error, or
// a short write (a full disk). Each host layer has one table of them.
struct HostFault {
  enum Kind : std::uint8_t { Error, Critical, Short } kind;
  Status code;               // Error: the DOS error; Critical: the code on a disk
  Status extended;           // Error: the extended error where it says more
  std::uint8_t device_code;  // Critical: the code on a character device
};

// Hands a critical error to the handler in a 24h vector, DOS's own (null)
// left alone.
void CallCriticalHandler(Vector vector, std::uint8_t code, bool device, bool writing);

// Bytes of a host file read ahead of the DOS position, so that the reads of
// a 512-byte buffer cost one host call in a hundred and more. The host's
// position runs ahead of DOS's by what is left, which a layer gives back
// before anything else moves or uses that position.
struct ReadAhead {
  static constexpr std::size_t kSize = 64 * 1024;
  std::vector<char> bytes;
  std::size_t pos = 0, filled = 0;

  std::size_t Left() const { return filled - pos; }
  // Room for the next host read; Filled says how much it took.
  char* Room() {
    bytes.resize(kSize);
    return bytes.data();
  }
  void Filled(std::size_t n) {
    pos = 0;
    filled = n;
  }
  // Up to `count` of the bytes held, into `to`; how many.
  std::uint16_t Take(void* to, std::uint16_t count) {
    std::size_t n = std::min<std::size_t>(count, Left());
    std::memcpy(to, bytes.data() + pos, n);
    pos += n;
    return static_cast<std::uint16_t>(n);
  }
  void Drop() { pos = filled = 0; }
};

class CommonDos : public Dos {
 public:
  Vector GetVector(std::uint8_t number) final { return vectors_[number]; }
  void SetVector(std::uint8_t number, Vector handler) final { vectors_[number] = handler; }
  Status GetExtendedError() final { return extended_; }
  // 4Fh: the next match of the search that `found` continues (StartSearch).
  Status FindNext(FindData& found) override;

 protected:
  // A failed call: its code, and what 59h says of it.
  Status Fail(Status code, Status extended = 0);
  // A critical error: the 24h handler is called (it never returns in a run),
  // then the call fails as DOS fails it when the handler asks so.
  Status Critical(std::uint8_t code, bool device, bool writing, Status extended = 0);
  // The access of an open mode, once its access and sharing are known to be
  // ones that DOS takes.
  Status CheckOpenMode(std::uint8_t mode, std::uint8_t& access);
  // A host error as DOS reports it, on a device or a disk, in a read or a write.
  Status HostFailure(const HostFault& f, bool device, bool writing);
  // 44h/01h on an open handle: a device takes the new settings of the low
  // byte; a file takes none.
  template <class Handle>
  Status SetDeviceBits(Handle* h, std::uint16_t info) {
    if (!h) return Fail(kInvalidHandle);
    if (!h->device) return Fail(kInvalidFunction);
    h->info = static_cast<std::uint16_t>((h->info & 0xFF00) | (info & 0x00FF) | kInfoDevice);
    return 0;
  }
  // Where 42h moves a handle that stands at `current` in a file of `size`
  // bytes. From the start the offset is unsigned, as DOS takes CX:DX; from
  // the current position or the end it is signed. DOS's positions are 32
  // bits: a position past 4 GiB - 1 is refused (access denied), and so is
  // one before the start (invalid function), with the handle left where it
  // was.
  Status SeekTarget(std::uint8_t origin, std::int32_t offset, std::uint64_t current, std::uint64_t size,
                    std::uint32_t& target);
  // How many of `count` bytes written at `position` keep the file within
  // DOS's 32-bit positions, whose last byte is at 4 GiB - 2: a write that
  // would carry it further writes fewer bytes than asked, as on a full disk.
  static std::uint16_t WithinReach(std::uint64_t position, std::uint16_t count) {
    constexpr std::uint64_t kMostSize = 0xFFFFFFFFu;
    return position >= kMostSize ? 0 : static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMostSize - position));
  }
  // A search over these matches, in this order: the first is taken at once,
  // the others by FindNext.
  Status StartSearch(std::vector<FindData> matches, FindData& found);

 private:
  Vector vectors_[256] = {};
  Status extended_ = 0;
  std::map<std::uint64_t, std::vector<FindData>> searches_;  // by search, the matches left, last first
  std::uint64_t next_search_ = 1;
};

// Open handles by number, from kFirstHandle to kLastHandle.
template <class Handle>
class HandleTable {
 public:
  Handle* Find(std::uint16_t number) {
    auto it = handles_.find(number);
    return it == handles_.end() ? nullptr : &it->second;
  }
  // Takes the lowest free number; with none free, leaves `h` as it was.
  std::optional<std::uint16_t> Add(Handle&& h) {
    for (std::uint16_t n = kFirstHandle; n <= kLastHandle; ++n)
      if (!handles_.count(n)) {
        handles_.emplace(n, std::move(h));
        return n;
      }
    return std::nullopt;
  }
  void Remove(std::uint16_t number) { handles_.erase(number); }
  int Count() const { return static_cast<int>(handles_.size()); }

 private:
  std::map<std::uint16_t, Handle> handles_;
};

}  // namespace dos
