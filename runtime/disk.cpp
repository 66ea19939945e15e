// Disk names: full names, opening, writing, closing, deleting and probing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dos/names.hpp"
#include "runtime/channel_table.hpp"
#include "runtime/channels.hpp"
#include "runtime/run.hpp"
#include "runtime/startup.hpp"

namespace varno {

namespace {
constexpr std::size_t kMaxFullName = 129;

// Two separators in a row hold an empty component, which DOS drops while
// the full name would let a ".." drop it instead: the open and the probe
// would read the name as two files. Such a name names no file.
bool HasEmptyComponent(std::string_view name) {
  for (std::size_t i = 1; i < name.size(); ++i)
    if (dos::IsSeparator(name[i - 1]) && dos::IsSeparator(name[i])) return true;
  return false;
}

// Builds a full name component by component; every failure is "Bad file name".
// Either separator ends a component, and the full name writes each as a
// backslash, so that one file has one full name however it was typed.
class FullNameBuilder {
 public:
  explicit FullNameBuilder(std::string prefix) : prefix_(std::move(prefix)), length_(prefix_.size()) {}

  void AddCwd(std::string_view cwd) {
    for (std::size_t start = 0; start < cwd.size();) {
      std::size_t end = std::min(cwd.find('\\', start), cwd.size());
      Push(std::string(cwd.substr(start, end - start)));
      start = end + 1;
    }
  }

  void Begin() {
    current_.clear();
    form_ = dos::ShortForm();
    dotted_ = false;
  }

  // One character, already upper-cased, by the 8.3 rules.
  void Add(char c) {
    if (current_.empty() && c == '.') dotted_ = true;
    if (dotted_) return current_.push_back(c);
    if (!form_.Add(c, current_)) Bad();
  }

  void End() {
    if (!dotted_) return Push(std::move(current_));
    if (current_ == ".") return;
    if (current_ != ".." || components_.empty()) Bad();
    length_ -= components_.back().size() + 1;
    components_.pop_back();
  }

  std::string Result() const {
    std::string full = prefix_;
    for (const std::string& c : components_) full.append(1, '\\').append(c);
    if (components_.empty()) full.push_back('\\');
    return full;
  }

 private:
  [[noreturn]] static void Bad() { FatalError(kBadFileName); }
  void Push(std::string c) {
    length_ += c.size() + 1;
    if (length_ > kMaxFullName) Bad();
    components_.push_back(std::move(c));
  }

  std::string prefix_;
  std::size_t length_;
  std::vector<std::string> components_;
  std::string current_;
  dos::ShortForm form_;
  bool dotted_ = false;  // began with a dot: only . and .. are names
};

// The host's memory can run out under any call that looks a name up. The
// run stops there: going on without the answer could reach another file.
dos::Status StopIfNoMemory(dos::Status st) {
  if (st == dos::kNotEnoughMemory) FatalError(kOutOfMemory);
  return st;
}

// DOS's canonical name for a full name, or the full name itself where DOS
// cannot give one (DOS 2 has no such call).
std::string TrueNameOf(const std::string& full) {
  std::string canonical;
  return StopIfNoMemory(Platform().TrueName(full, canonical)) ? full : canonical;
}

// True when a disk channel of this run holds the file that a full name
// reaches, by that full name or by any other: an alias, a link, a spelling.
bool HeldOpen(const std::string& full) {
  std::string canonical = TrueNameOf(full);
  for (Channel* c = ThisRun().channels; c != nullptr; c = c->next)
    if (c->device == Device::None && (c->full_name == full || (!c->true_name.empty() && c->true_name == canonical)))
      return true;
  return false;
}

[[noreturn]] void Fail(Channel& c, std::int16_t code) {
  DropChannel(c);
  ThisRun().under_way = nullptr;
  FatalError(code);
}

// Output and append: an open that fails other than by a missing file or path.
[[noreturn]] void OpenFailure(Channel& c, dos::Status status, const std::string& path, std::uint8_t sharing) {
  auto& d = Platform();
  if (status == dos::kAccessDenied && c.mode == Mode::Append) {
    std::uint16_t h = 0;
    dos::Status again = StopIfNoMemory(d.Open(path, dos::kAccessWrite | sharing, h));
    if (again == 0) {
      c.handle = h;
      c.has_handle = true;
      Fail(c, kPathFileAccessError);  // append must read the file
    }
    if (again != dos::kAccessDenied) Fail(c, kPathFileAccessError);
    status = again;
  }
  if (status == dos::kAccessDenied) Fail(c, DeniedError());
  Fail(c, c.mode == Mode::Output ? kTooManyFiles : kPathFileAccessError);
}

// A position from the start, as 42h takes it: all 32 bits in CX:DX,
// unsigned, so that every position up to 4 GiB - 1 is reached.
std::int32_t FromStart(std::uint32_t position) { return static_cast<std::int32_t>(position); }

// The length comes from DOS's 32-bit positions: a file that they cannot
// address fails that seek, and is left as it was.
void StartAppend(Channel& c) {
  auto& d = Platform();
  std::uint32_t length = 0;
  if (d.Seek(c.handle, dos::kSeekFromEnd, 0, length)) Fail(c, DeniedError());
  if (length == 0) return;
  std::uint32_t from = length > 128 ? length - 128 : 0;
  std::uint32_t at = 0;
  if (d.Seek(c.handle, dos::kSeekFromStart, FromStart(from), at)) Fail(c, DeniedError());
  unsigned char tail[128];
  std::uint16_t got = 0;
  if (d.Read(c.handle, tail, static_cast<std::uint16_t>(length - from), got)) Fail(c, DeniedError());
  std::uint32_t start = length;
  for (std::uint16_t i = 0; i < got; ++i)
    if (tail[i] == 0x1A) {
      start = from + i;
      c.cut_after = true;
      break;
    }
  if (d.Seek(c.handle, dos::kSeekFromStart, FromStart(start), at)) Fail(c, DeniedError());
}

[[noreturn]] void WriteFailure(Channel& c, std::int16_t code) {
  if (ThisRun().under_way == &c) {  // closing: the channel goes before the run stops
    ThisRun().under_way = nullptr;
    ForgetChannel(c.number);
  }
  FatalError(code);
}

// A failure reported as in the statement that wrote a held block.
class AsIn {
 public:
  explicit AsIn(Where statement) : run_(ThisRun()), depth_(run_.call_depth), site_(run_.call_site) {
    run_.call_depth = depth_ + 1;
    run_.call_site = statement;
  }
  ~AsIn() {
    run_.call_depth = depth_;
    run_.call_site = site_;
  }

 private:
  Run& run_;
  int depth_;
  Where site_;
};

// Finished blocks are held only where no one watches the console for them.
bool Gathering(const Channel& c) { return hold_blocks && ThisRun().output_redirected && !c.char_device; }

// Where the console's bytes take room on the file's disk, which of them a
// full disk cuts depends on their order: blocks are held there only while
// the disk has room for a whole gathered write and the console bytes held
// with it, twice over for what the disk spends besides. Asked as a write
// of them begins.
bool RoomToHold(const Channel& c, const Gathered& g) {
  if (!c.beside_console || g.blocks > 0) return true;
  std::uint64_t free = 0;
  return Platform().FreeOnDisk(c.handle, free) == 0 && free >= 2 * (sizeof g.bytes + sizeof g.console);
}

// The store of held blocks, made at the first block to hold; null where the
// host has no memory to spare for it.
Gathered* Store() {
  Run& run = ThisRun();
  if (run.gathered == nullptr)
    if (void* room = std::malloc(sizeof(Gathered))) run.gathered = new (room) Gathered;
  return run.gathered;
}

void HoldBlock(Channel& c, Gathered& g) {
  if (g.blocks > 0 && g.channel != &c) WriteGathered();
  std::copy_n(c.buffer.get(), kBlockSize, g.bytes.data() + g.blocks * kBlockSize);
  g.statements[g.blocks] = ThisRun().call_site;
  g.console_marks[g.blocks] = static_cast<std::uint16_t>(g.console_used);
  g.channel = &c;
  c.used = 0;
  if (++g.blocks == kGatheredBlocks) WriteGathered();
}

// The block being filled; a full one may be held, but not the last one of
// a channel that closes, which goes after those held before it.
void WriteBlock(Channel& c, bool last = false) {
  auto& d = Platform();
  if (!last && c.used == kBlockSize && Gathering(c))
    if (Gathered* g = Store(); g != nullptr && RoomToHold(c, *g)) return HoldBlock(c, *g);
  WriteGathered();  // before this block's own state changes: the cut of the file goes with the first block
  std::size_t n = c.used;
  c.used = 0;  // the bytes of a block whose write fails are lost
  std::uint16_t done = 0;
  if (c.cut_pending) {
    c.cut_pending = false;
    if (d.Write(c.handle, c.buffer.get(), 0, done)) WriteFailure(c, DeniedError());
  }
  if (n == 0) return;
  dos::Status st = d.Write(c.handle, c.buffer.get(), static_cast<std::uint16_t>(n), done);
  if (done > 0) c.wrote = true;
  if (st) WriteFailure(c, DeniedError());
  if (done < n) WriteFailure(c, kDiskFull);
}

void WriteHeldByte(Channel& c) {
  c.used = 0;
  std::uint16_t done = 0;
  dos::Status st = Platform().Write(c.handle, c.buffer.get(), 1, done);
  if (st || done < 1) WriteFailure(c, kDeviceIoError);
}
}  // namespace

bool Holding() {
  Gathered* g = ThisRun().gathered;
  return g != nullptr && (g->blocks > 0 || g->console_used > 0);
}

void WriteGathered() {
  if (!Holding()) return;
  Gathered& g = *ThisRun().gathered;
  auto& d = Platform();
  if (g.blocks == 0) {  // console bytes alone
    const std::string_view console(g.console.data(), g.console_used);
    g.console_used = 0;
    d.ConsoleOutput(console);
    return;
  }
  Channel& c = *g.channel;
  // Taken out first: a stop in the middle finds nothing held.
  const std::size_t blocks = g.blocks;
  const std::string_view console(g.console.data(), g.console_used);
  g.blocks = 0;
  g.console_used = 0;
  std::size_t given = 0;  // console bytes passed on
  auto give = [&](std::size_t upto) {
    if (upto > given) d.ConsoleOutput(console.substr(given, upto - given));
    given = upto;
  };
  auto fail = [&](std::size_t block, std::int16_t code) {
    AsIn as(g.statements[block]);
    WriteFailure(c, code);
  };
  // Should a block fail, what came after it never reaches the file.
  const std::size_t partial = c.used;
  c.used = 0;
  give(g.console_marks[0]);
  std::uint16_t done = 0;
  if (c.cut_pending) {
    c.cut_pending = false;
    AsIn as(g.statements[0]);
    if (d.Write(c.handle, g.bytes.data(), 0, done)) fail(0, DeniedError());
  }
  std::size_t total = blocks * kBlockSize, written = 0;
  {
    Run& run = ThisRun();
    AsIn as(g.statements[0]);
    run.gathered_write = true;  // a critical error is held, to be met at its block
    dos::Status st = d.Write(c.handle, g.bytes.data(), static_cast<std::uint16_t>(total), done);
    run.gathered_write = false;
    written = done < total ? done : total;
    if (written > 0) c.wrote = true;
    if (st) {  // the block that the failure reached: its console bytes first, then its report
      const std::size_t block = written / kBlockSize;
      give(g.console_marks[block]);
      AsIn at(g.statements[block]);
      if (run.critical_held) {
        run.critical_held = false;
        OnCriticalError(run.held_critical);
      }
      fail(block, DeniedError());
    }
  }
  // Short: the rest one block at a time, each as writing block by block
  // would have sent it, until one does not fit; its console bytes first,
  // then its statement's report.
  for (std::size_t block = written / kBlockSize; written < total; ++block) {
    give(g.console_marks[block]);
    AsIn as(g.statements[block]);
    std::size_t n = (block + 1) * kBlockSize - written;
    dos::Status st = d.Write(c.handle, g.bytes.data() + written, static_cast<std::uint16_t>(n), done);
    written += done;
    if (done > 0) c.wrote = true;
    if (st) fail(block, DeniedError());
    if (done < n) fail(block, kDiskFull);
  }
  c.used = partial;
  give(console.size());
}

void ToConsole(std::string_view bytes) {
  // Held while blocks are, and between the writes of held blocks, once a
  // block has been held: with the console redirected, nothing but their
  // order is seen, and that stays.
  Gathered* g = ThisRun().gathered;
  if (g != nullptr && (g->blocks > 0 || (hold_blocks && ThisRun().output_redirected)) &&
      bytes.size() <= g->console.size() - g->console_used) {
    std::copy(bytes.begin(), bytes.end(), g->console.data() + g->console_used);
    g->console_used += bytes.size();
    return;
  }
  Platform().ConsoleOutput(bytes);  // what is held goes first
}

RunError DeniedError() {
  auto& d = Platform();
  if (d.GetVersion().major < 3) return kPathFileAccessError;  // no extended error before DOS 3
  dos::Status ext = d.GetExtendedError();
  return ext == dos::kSharingViolation || ext == dos::kLockViolation ? kPermissionDenied : kPathFileAccessError;
}

Text FullName(std::string_view name, Where where) {
  Call call(where);
  auto& d = Platform();
  char drive;
  std::string_view rest;
  if (name.size() >= 2 && name[1] == ':') {
    drive = dos::UpperAscii(name[0]);
    rest = name.substr(2);
  } else {
    drive = static_cast<char>('A' + d.CurrentDrive());
    rest = name;
  }
  FullNameBuilder full(std::string{drive, ':'});
  const bool empty_component = HasEmptyComponent(rest);
  if (rest.empty() || !dos::IsSeparator(rest[0])) {
    std::string cwd;
    if (d.GetCurrentDirectory(static_cast<std::uint8_t>(drive - 'A' + 1), cwd)) FatalError(kDeviceUnavailable);
    full.AddCwd(cwd);
  } else {
    rest.remove_prefix(1);
  }
  if (empty_component) FatalError(kBadFileName);  // refused before anything is touched
  full.Begin();
  for (char c : rest) {
    if (dos::IsSeparator(c)) {
      full.End();
      full.Begin();
      continue;
    }
    if (dos::IsRefusedInFullName(c)) FatalError(kBadFileName);
    full.Add(dos::UpperAscii(c));
  }
  full.End();
  return Text::Make(full.Result(), where);
}

void OpenDisk(std::unique_ptr<Channel>& owned, std::uint16_t mode_word) {
  Channel& c = *owned;
  auto& d = Platform();
  if (c.mode != Mode::Input && HeldOpen(c.full_name)) FatalError(kFileAlreadyOpen);
  ThisRun().under_way = &c;
  const std::string& path = c.full_name;
  std::uint8_t sharing = static_cast<std::uint8_t>((mode_word >> 8) & 0xF0);
  std::uint8_t access = c.mode == Mode::Input    ? dos::kAccessRead
                        : c.mode == Mode::Output ? dos::kAccessWrite
                                                 : dos::kAccessReadWrite;
  std::uint16_t h = 0;
  dos::Status st = StopIfNoMemory(d.Open(path, access | sharing, h));
  if (c.mode == Mode::Input) {
    if (st == dos::kPathNotFound) Fail(c, kPathNotFound);
    if (st == dos::kAccessDenied) Fail(c, DeniedError());
    if (st) Fail(c, kFileNotFound);
  } else if (st == dos::kFileNotFound) {
    dos::Status made = StopIfNoMemory(d.Create(path, 0, h));
    if (made == dos::kAccessDenied)
      Fail(c, d.GetVersion().major < 3 || d.GetExtendedError() == dos::kDirectoryFull ? kTooManyFiles
                                                                                      : kPathFileAccessError);
    if (made) Fail(c, c.mode == Mode::Output ? kTooManyFiles : kPathFileAccessError);
    c.handle = h;
    c.has_handle = true;
    d.Close(h);
    c.has_handle = false;
    st = StopIfNoMemory(d.Open(path, access | sharing, h));
    if (st == dos::kFileNotFound) Fail(c, kFileNotFound);
    if (st) OpenFailure(c, st, path, sharing);
  } else if (st == dos::kPathNotFound) {
    Fail(c, kPathNotFound);
  } else if (st) {
    OpenFailure(c, st, path, sharing);
  }
  c.handle = h;
  c.has_handle = true;

  std::uint16_t info = 0;
  if (d.GetDeviceInfo(h, info)) Fail(c, kDeviceIoError);
  if (info & dos::kInfoDevice) {
    if (d.SetDeviceInfo(h, static_cast<std::uint16_t>((info | dos::kInfoRaw) & 0x00FF))) Fail(c, kDeviceIoError);
    c.char_device = true;
    if (c.mode == Mode::Append) c.mode = Mode::Output;
  } else {
    c.true_name = TrueNameOf(c.full_name);
    c.beside_console = ThisRun().output_drive == (info & dos::kInfoDriveBits);
  }
  std::uint32_t need = string_space::Occupied(kChannelBlock + c.BufferSize());
  if (need > string_space::Size() - string_space::Used()) Fail(c, kOutOfMemory);
  string_space::Claim(need, kOutOfMemory, Where::current());
  c.memory = need;
  c.buffer = std::make_unique<unsigned char[]>(c.BufferSize());
  if (!c.char_device && c.mode == Mode::Output) c.cut_pending = true;
  if (!c.char_device && c.mode == Mode::Append) StartAppend(c);
  ThisRun().under_way = nullptr;
}

void WriteDisk(Channel& c, std::string_view bytes) {
  if (c.char_device) {
    for (char b : bytes) {
      if (c.used == 1) WriteHeldByte(c);
      if (b == '\x1A') continue;  // never sent to a device
      c.buffer[0] = static_cast<unsigned char>(b);
      c.used = 1;
    }
    return;
  }
  while (!bytes.empty()) {
    if (c.used == kBlockSize) WriteBlock(c);
    std::size_t n = std::min(kBlockSize - c.used, bytes.size());
    std::memcpy(c.buffer.get() + c.used, bytes.data(), n);
    c.used += n;
    bytes.remove_prefix(n);
  }
}

void CloseDisk(Channel& c) {
  auto& d = Platform();
  if (c.mode != Mode::Input) {
    if (c.char_device) {
      if (c.used) WriteHeldByte(c);
    } else {
      WriteBlock(c, true);
      if (c.cut_after && c.wrote) {
        std::uint16_t done = 0;
        c.cut_after = false;
        if (d.Write(c.handle, c.buffer.get(), 0, done)) WriteFailure(c, DeniedError());
      }
    }
  }
  if (!c.has_handle) return;
  c.has_handle = false;
  if (dos::Status st = d.Close(c.handle))  // a disk that lost bytes it took (DOSBox's) says so at the close
    WriteFailure(c, st == dos::kDiskSpace ? kDiskFull : c.char_device ? kDeviceIoError : DeniedError());
}

Text OneFileName(std::string_view name) {
  Text full = FullName(name);
  // A wildcard would reach, or delete, every file it matches.
  if (full.View().find_first_of("*?") != std::string_view::npos) FatalError(kBadFileName);
  return full;
}

void DeleteFile(std::string_view name, Where where) {
  Call call(where);
  auto& d = Platform();
  Text full = OneFileName(name);
  dos::FindData found;
  if (StopIfNoMemory(d.FindFirst(full, 0, found))) FatalError(kFileNotFound);
  std::string_view f = full;
  std::string directory(f.substr(0, f.find_last_of("\\/") + 1));
  do {
    std::string match = directory + found.name;
    if (HeldOpen(match)) FatalError(kFileAlreadyOpen);
    dos::Status st = StopIfNoMemory(d.Delete(match));
    if (st == dos::kAccessDenied) FatalError(kPathFileAccessError);
    if (st) FatalError(kFileNotFound);
  } while (d.FindNext(found) == 0);
}

std::int16_t FileExists(std::string_view name, Where where) {
  Call call(where);
  auto& d = Platform();
  // DOS would find a file through an empty component that the open then
  // refuses: the probe finds none either, in every build.
  if (HasEmptyComponent(name)) return 0;
  std::uint16_t h = 0;
  dos::Status st = StopIfNoMemory(d.Open(name, dos::kAccessRead, h));
  // A file that another program holds exists all the same: taken as
  // missing, it would be replaced where it was to be appended to.
  if (st == dos::kAccessDenied && DeniedError() == kPermissionDenied) return -1;
  // Nor is a file that the run may not read missing: made anew, it would
  // be cut where it was to be appended to. A find sees the entry without
  // reading it, and sees no directory.
  dos::FindData found;
  if (st == dos::kAccessDenied && name.find('*') == std::string_view::npos &&
      name.find('?') == std::string_view::npos && StopIfNoMemory(d.FindFirst(name, 0, found)) == 0)
    return -1;
  if (st) return 0;
  d.Close(h);
  return -1;
}

}  // namespace varno
