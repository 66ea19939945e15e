#include "dos/posix/posix_dos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "dos/names.hpp"
#include "dos/posix/posix_errors.hpp"
#include "dos/posix/posix_terminal.hpp"

namespace dos {

namespace {
Identity IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A directory's size grows with its entries; at 256 KiB (some thousands of
// entries) its listing costs more than the 2,048 probes of a name's case
// forms at most.
bool IsLarge(const struct stat& st) { return st.st_size > 256 * 1024; }

// A directory handle that reaches entries without reading the directory:
// a directory that may be searched but not listed still finds the names
// typed in it.
#ifdef O_PATH
constexpr int kDirectoryHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryHandle = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
}  // namespace

// A root, and a directory below one, is held by a handle of its own.
Status PosixDos::OpenDirectoryAt(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) {
  struct stat st;
  const std::string at = parent ? parent->at + name : name;
  const int from = parent ? parent->handle : AT_FDCWD;
  // First as no link: a link is then refused by the open itself, or
  // followed as one, so that the directory says how it was reached.
  int fd = openat(from, at.c_str(), kDirectoryHandle | O_NOFOLLOW);
  dir.link = false;
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP) && through_link) {
    fd = openat(from, at.c_str(), kDirectoryHandle);
    dir.link = fd >= 0;
  }
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) return HostError(errno, false, false);
    return Fail(kPathNotFound);
  }
  if (fstat(fd, &st) != 0) {
    close(fd);
    return Fail(kPathNotFound);
  }
  dir.handle = fd;
  dir.at.clear();
  dir.id = IdOf(st);
  dir.large = IsLarge(st);
  dir.path = parent ? Join(parent->path, name) : name;
  return 0;
}

void PosixDos::CloseDirectory(HostDir& dir) {
  if (dir.handle >= 0) close(dir.handle);
  dir.handle = -1;
}

// The entries of a directory as the host gives them. A directory that may not be
// read lists nothing (a name typed is still found by its spelling); a lack
// of handles or memory is that DOS error.
// The host's file systems give no short names.
Status PosixDos::ListAt(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>&, bool& whole) {
  names.clear();
  whole = false;
  if (step_fault_ && step_fault_(HostStep::List)) return HostError(EMFILE, false, false);
  int fd = openat(dir.handle, (dir.at + ".").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    int error = errno;
    if (fd >= 0) close(fd);
    if (error == EMFILE || error == ENFILE || error == ENOMEM) return HostError(error, false, false);
    return 0;
  }
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(d);
  whole = true;
  return 0;
}

bool PosixDos::HasAt(const HostDir& dir, const std::string& name) {
  struct stat st;
  return fstatat(dir.handle, (dir.at + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string PosixDos::Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

namespace {
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
}  // namespace

Status PosixDos::Fill(Handle& h) {
  if (h.ahead.Left() > 0) return 0;
  ssize_t got;
  do got = read(h.fd, h.ahead.Room(), ReadAhead::kSize);
  while (got < 0 && errno == EINTR);
  if (got < 0) return HostError(errno, false, false);
  h.ahead.Filled(static_cast<std::size_t>(got));
  return 0;
}

void PosixDos::Handle::Unread() {
  if (ahead.Left() > 0) lseek(fd, -static_cast<off_t>(ahead.Left()), SEEK_CUR);
  ahead.Drop();
}

// Nothing here takes memory: the runtime's start-up must run first to end
// the run cleanly should the host's memory run out.
PosixDos::PosixDos(int argc, char** argv) : HostLayer(false), argc_(argc), argv_(argv) {
  // A standard handle that came closed would be taken by the first file the
  // run opens, and console bytes would go into that file.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  // A closed pipe on standard output, or a file-size limit, must not end
  // the run: the records still held for the mail-merge file would be lost.
  // The write fails instead (a closed pipe loses console bytes; a file at
  // its limit is a full disk).
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

PosixDos::~PosixDos() { names_.CloseAll(); }

std::string PosixDos::CommandTail() {
  // The shell split the line already: join the words again, quoting those
  // that a space or nothing at all would lose.
  std::string tail;
  for (int i = 1; i < argc_; ++i) {
    if (i > 1) tail.push_back(' ');
    std::string w = argv_[i];
    if (w.empty() || w.find(' ') != std::string::npos)
      tail += "\"" + w + "\"";
    else
      tail += w;
  }
  return tail;
}

std::uint32_t PosixDos::MemorySize() { return 640 * 1024; }
Version PosixDos::GetVersion() { return {5, 0}; }

bool PosixDos::GetBreakCheck() { return break_check_; }

void PosixDos::SetBreakCheck(bool on) {
  // Break checking off: Ctrl-C neither stops nor changes the run.
  if (!on && !interrupt_saved_) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    interrupt_saved_ = sigaction(SIGINT, &ignore, &saved_interrupt_) == 0;
  } else if (on && interrupt_saved_) {
    sigaction(SIGINT, &saved_interrupt_, nullptr);
    interrupt_saved_ = false;
  }
  break_check_ = on;
}

Status PosixDos::AllocateMemory(std::uint16_t, std::uint16_t& segment) {
  segment = 0x2000;
  return 0;
}
Status PosixDos::FreeMemory(std::uint16_t) { return 0; }

void PosixDos::ConsoleOutput(std::string_view bytes) {
  // As they come: the runtime holds them with the blocks it holds, and in
  // their order with the files' bytes. A byte that cannot be shown is lost.
  if (!bytes.empty()) WriteAll(1, bytes.data(), bytes.size());
}

void PosixDos::Idle(std::uint32_t steps) {
  // Keys typed during the pause are held, not echoed, and raise no signal.
  KeyWaitMode(true);
  std::this_thread::sleep_for(std::chrono::microseconds(steps * 5 / 2));
}

void PosixDos::FlushAndReadKey() {
  KeyWaitMode(true);
  if (InForeground(0)) tcflush(0, TCIFLUSH);
  char key;
  while (read(0, &key, 1) < 0 && errno == EINTR) {}
  KeyWaitMode(false);
}

void PosixDos::ResetDisk() {}
std::uint8_t PosixDos::CurrentDrive() { return 2; }

Status PosixDos::GetCurrentDirectory(std::uint8_t drive, std::string& path) {
  if (drive != 0 && drive != 3) return Fail(kInvalidDrive);
  HostNames::Dir* here = nullptr;
  if (Current(here)) return Fail(kInvalidDrive);
  std::string dos;
  if (Status st = names_.DosPath(here, dos)) return st == kPathNotFound ? Fail(kInvalidDrive) : Fail(st);
  path = dos;
  return 0;
}

// The directory the run started in, and each of its parents up to the
// root, are opened once, at the first name, one ".." at a time from the
// one below, and held for the run: another process that moves one of them
// (or the working directory itself) moves the run's way with it, never to
// another directory. Their names come from the host's path of the working
// directory, each checked to be the entry of its parent that the handle
// holds; one in a parent that may not be searched keeps the name the host
// gave it.
Status PosixDos::Current(HostNames::Dir*& dir) {
  if (cwd_) {
    dir = cwd_;
    return 0;
  }
  if (no_cwd_) return Fail(kPathNotFound);  // gone at the first name: not taken later, wherever it is then
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno == ENOMEM) return HostError(errno, false, false);
    if (errno != ERANGE) {
      no_cwd_ = true;
      return Fail(kPathNotFound);
    }
    buffer.resize(buffer.size() * 2);
  }
  std::vector<std::string> parts;  // at the host's separator alone: a backslash is part of a name here
  std::string part;
  for (const char* p = buffer.data();; ++p) {
    if (*p && *p != '/') {
      part.push_back(*p);
      continue;
    }
    if (!part.empty()) parts.push_back(std::move(part));
    part.clear();
    if (!*p) break;
  }
  HostNames::Dir* at = nullptr;
  if (Status st = names_.Root("/", at)) return st;
  std::vector<HostDir> chain;  // the working directory first, up to below the root
  auto give_up = [&](Status st) {
    for (HostDir& d : chain) CloseDirectory(d);
    no_cwd_ = st == kPathNotFound;
    return st;
  };
  struct stat st;
  for (int fd = open(".", kDirectoryHandle);;) {
    if (fd < 0) {
      int error = errno;
      return give_up(error == EMFILE || error == ENFILE || error == ENOMEM ? HostError(error, false, false)
                                                                           : Fail(kPathNotFound));
    }
    const bool known = fstat(fd, &st) == 0, root = known && IdOf(st) == HostNames::HostOf(at).id;
    if (!known || root || chain.size() == parts.size()) {
      close(fd);
      if (root && chain.size() == parts.size()) break;
      return give_up(Fail(kPathNotFound));  // moved while the way was taken
    }
    HostDir d;
    d.handle = fd;
    d.id = IdOf(st);
    d.large = IsLarge(st);
    chain.push_back(d);
    fd = openat(fd, "..", kDirectoryHandle);
  }
  std::reverse(chain.begin(), chain.end());
  std::string path;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const HostDir& parent = i == 0 ? HostNames::HostOf(at) : chain[i - 1];
    if (fstatat(parent.handle, (parent.at + parts[i]).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            ? errno != EACCES
            : !S_ISDIR(st.st_mode) || IdOf(st) != chain[i].id)
      return give_up(Fail(kPathNotFound));
  }
  for (std::size_t i = 0; i < chain.size(); ++i) {
    path += "/" + parts[i];
    chain[i].path = path;
    at = names_.Adopt(at, parts[i], chain[i]);
  }
  cwd_ = dir = at;
  names_.SetCurrent(at);
  return 0;
}

Status PosixDos::HostError(unsigned long error, bool device, bool writing) {
  return HostFailure(MapHostError(static_cast<int>(error)), device, writing);
}

namespace {
EntryStatus StatusOf(const struct stat& st) {
  EntryStatus s;
  s.kind = S_ISREG(st.st_mode)    ? EntryStatus::File
           : S_ISDIR(st.st_mode)  ? EntryStatus::Directory
           : S_ISLNK(st.st_mode)  ? EntryStatus::Link
           : S_ISFIFO(st.st_mode) ? EntryStatus::Fifo
           : S_ISCHR(st.st_mode)  ? EntryStatus::Device
                                  : EntryStatus::Other;
  s.id = IdOf(st);
  // The read-only attribute is the owner-write bit, for every user.
  s.read_only = S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
  return s;
}

HostResult Outcome(int error) {
  switch (error) {
    case ENOENT: return {HostResult::Missing, static_cast<unsigned long>(error)};
    case EEXIST: return {HostResult::Exists, static_cast<unsigned long>(error)};
    case ELOOP: return {HostResult::Link, static_cast<unsigned long>(error)};
    case EACCES: return {HostResult::Denied, static_cast<unsigned long>(error)};
    default: return {HostResult::Failed, static_cast<unsigned long>(error)};
  }
}
}  // namespace

bool PosixDos::StatAt(const HostDir& dir, const std::string& entry, bool follow, EntryStatus& status) {
  struct stat st;
  if (fstatat(dir.handle, (dir.at + entry).c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  status = StatusOf(st);
  return true;
}

HostResult PosixDos::OpenAt(const HostDir& dir, const std::string& entry, const OpenHow& how, HostHandle& out) {
  const std::string name = dir.at + entry;
  const int base = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (how.follow ? 0 : O_NOFOLLOW);
  int fd = -1;
  if (how.make == OpenHow::ToRemove) {
    // Opened to be held alone while it is unlinked; one that this user may
    // neither read nor write is held by nobody.
    fd = openat(dir.handle, name.c_str(), base | O_RDONLY);
    if (fd < 0 && errno == EACCES) fd = openat(dir.handle, name.c_str(), base | O_WRONLY);
    if (fd < 0 && errno == EACCES) {
      out = kNoHandle;
      return {};
    }
  } else {
    int flags = how.access == kAccessRead ? O_RDONLY : how.access == kAccessWrite ? O_WRONLY : O_RDWR;
    if (how.make == OpenHow::New) flags |= O_CREAT | O_EXCL;
    fd = openat(dir.handle, name.c_str(), base | flags, 0666);
  }
  if (fd < 0) return Outcome(errno);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out = fd;
  return {};
}

bool PosixDos::IdentifyHandle(HostHandle h, EntryStatus& status, std::uint32_t& links) {
  if (step_fault_ && step_fault_(HostStep::Identity)) return false;
  struct stat st;
  if (fstat(static_cast<int>(h), &st) != 0) return false;
  status = StatusOf(st);
  links = static_cast<std::uint32_t>(st.st_nlink);
  return true;
}

// An open at a held directory by the entry's exact name lands on that entry:
// the host resolves no name of its own.
bool PosixDos::Lands(HostHandle, const HostEntry&, bool) { return true; }

// The advisory lock that stands for a DOS sharing mode on a regular file.
// Where the host cannot lock, the open goes on.
Status PosixDos::LockHandle(HostHandle h, std::uint8_t access, std::uint8_t sharing) {
  const WholeLock lock = LockFor(access, sharing);
  const int how = lock == WholeLock::None ? 0 : lock == WholeLock::Shared ? LOCK_SH : LOCK_EX;
  if (how && flock(static_cast<int>(h), how | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return Fail(kAccessDenied, kSharingViolation);
  return 0;
}

HostResult PosixDos::TruncateHandle(HostHandle h) {
  if (ftruncate(static_cast<int>(h), 0) != 0) return Outcome(errno);
  return {};
}

// The host unlinks by name alone, and another program may put another
// file under that name after any look. So the entry is first moved to a
// name of the run's own beside it, which takes whatever stands under the
// name at that instant and replaces nothing; only what was moved is looked
// at and removed, and anything else is moved back. Where the file system
// cannot move without replacing, the name is looked at once more, right
// before, and must still be the entry held.
HostResult PosixDos::RemoveAt(const HostDir& dir, const std::string& entry, HostHandle, const Identity& expected) {
  const std::string name = dir.at + entry;
  struct stat st;
#ifdef RENAME_NOREPLACE
  std::string aside;
  int moved = -1;
  for (unsigned n = 0; moved != 0 && n < 100; ++n) {
    aside = dir.at + ".varno-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".del";
    moved = renameat2(dir.handle, name.c_str(), dir.handle, aside.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno != EEXIST) break;
  }
  if (moved != 0 && errno != EINVAL && errno != ENOSYS) return Outcome(errno);
  if (moved == 0) {
    if (fstatat(dir.handle, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || IdOf(st) != expected) {
      renameat2(dir.handle, aside.c_str(), dir.handle, name.c_str(), RENAME_NOREPLACE);
      return {HostResult::Exists, 0};
    }
    if (unlinkat(dir.handle, aside.c_str(), 0) != 0) return Outcome(errno);
    return {};
  }
#endif
  if (fstatat(dir.handle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Outcome(errno);
  if (IdOf(st) != expected) return {HostResult::Exists, 0};
  if (unlinkat(dir.handle, name.c_str(), 0) != 0) return Outcome(errno);
  return {};
}

void PosixDos::CloseHandleOf(HostHandle h) { close(static_cast<int>(h)); }

bool PosixDos::HeldByRun(const Identity& id) {
  for (std::uint16_t n = kFirstHandle; n <= kLastHandle; ++n)
    if (Handle* h = handles_.Find(n); h && !h->device && h->id == id) return true;
  return false;
}

Status PosixDos::AddFile(HostHandle fd, std::uint8_t access, EntryStatus::Kind kind, const Identity& id,
                         std::uint16_t& handle) {
  Handle h;
  h.fd = static_cast<int>(fd);
  h.access = access;
  h.id = id;
  h.device = kind == EntryStatus::Device;
  h.regular = kind == EntryStatus::File;
  h.info = h.device ? kInfoDevice : kInfoDriveC;
  return AddHandle(std::move(h), handle);
}

Status PosixDos::AddLater(const HostEntry& r, std::uint8_t access, const Identity& id, std::uint16_t& handle) {
  const int dir = HostNames::HostOf(r.dir).handle;
  const std::string name = HostNames::HostOf(r.dir).at + r.entry;
  if (faccessat(dir, name.c_str(), access == 0 ? R_OK : access == 1 ? W_OK : R_OK | W_OK, AT_EACCESS) != 0)
    return HostError(errno, false, access != 0);
  Handle h;
  h.info = kInfoDriveC;
  h.id = id;
  h.later_dir = dir;
  h.later = name;
  h.later_flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  return AddHandle(std::move(h), handle);
}

Status PosixDos::Resolve(std::string_view path, HostEntry& out) {
  path = AsciiZ(path);
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return Fail(kPathNotFound);
    rest.remove_prefix(2);
  }
  // The working directory is taken at the first name whatever it is; an
  // absolute name needs none, so one removed before the run still lets
  // absolute names reach their files.
  HostNames::Dir* start = nullptr;
  const bool absolute = !rest.empty() && IsSeparator(rest[0]);
  if (Status st = Current(start); st && !(absolute && st == kPathNotFound)) return st;
  if (absolute)
    if (Status st = names_.Root("/", start)) return st;
  if (Status st = names_.Resolve(start, path, SplitPath(rest), out)) return Fail(st);
  return 0;
}

Status PosixDos::AddHandle(Handle&& h, std::uint16_t& handle) {
  std::optional<std::uint16_t> n = handles_.Add(std::move(h));
  if (!n) {
    close(h.fd);
    return Fail(kTooManyOpenFiles);
  }
  handle = *n;
  return 0;
}

Status PosixDos::OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle) {
  Handle h;
  h.device = true;
  h.access = access;
  int flags = (access & kAccessBits) == kAccessRead    ? O_RDONLY
              : (access & kAccessBits) == kAccessWrite ? O_WRONLY
                                                       : O_RDWR;
  if (r.device == "NUL") {
    h.fd = open("/dev/null", flags | O_CLOEXEC);
    h.info = kInfoDevice | kInfoNul;
  } else if (r.device == "CON") {
    h.fd = open("/dev/tty", flags | O_CLOEXEC | O_NOCTTY);
    h.info = kInfoDevice | kInfoConsoleIn | kInfoConsoleOut;
  } else {
    // Printers, serial ports and the clock have nothing behind them here.
    return Critical(kNotReady, true, access != 0);
  }
  if (h.fd < 0) return HostError(errno, true, access != 0);
  return AddHandle(std::move(h), handle);
}

Status PosixDos::Ready(Handle& h) {
  if (h.fd >= 0 || h.later.empty()) return 0;
  int fd = openat(h.later_dir, h.later.c_str(), h.later_flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return HostError(errno, false, h.later_flags != O_RDONLY);
  struct stat st;
  if (fstat(fd, &st) != 0 || IdOf(st) != h.id) {
    close(fd);
    return Fail(kAccessDenied, kSharingViolation);
  }
  h.fd = fd;
  return 0;
}

Status PosixDos::Close(std::uint16_t handle) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  int fd = h->fd;
  bool device = h->device;
  handles_.Remove(handle);
  if (fd >= 0 && close(fd) != 0 && errno != EINTR) return HostError(errno, device, true);
  return 0;
}

Status PosixDos::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  int fd = handle;
  Handle* h = handles_.Find(handle);
  if (!h && handle > 2) return Fail(kInvalidHandle);
  if (h) {
    if (h->access == kAccessWrite) return Fail(kAccessDenied);
    if (Status st = Ready(*h)) return st;
    fd = h->fd;
  }
  if (h && !h->device) {
    if (Status st = Fill(*h)) return st;
    done = h->ahead.Take(buffer, count);
    return 0;
  }
  ssize_t got;
  do got = read(fd, buffer, count);
  while (got < 0 && errno == EINTR);
  if (got < 0) return HostError(errno, true, false);
  done = static_cast<std::uint16_t>(got);
  return 0;
}

Status PosixDos::Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Handle* h = handles_.Find(handle);
  if (!h) {
    if (handle == 1 || handle == 2) {
      WriteAll(handle, static_cast<const char*>(buffer), count);
      done = count;
      return 0;
    }
    return Fail(kInvalidHandle);
  }
  if (h->access == kAccessRead) return Fail(kAccessDenied);
  if (Status st = Ready(*h)) return st;
  h->Unread();
  if (count == 0) {
    // A write of nothing cuts the file at the current position.
    if (h->device) return 0;
    off_t at = lseek(h->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(h->fd, at) != 0) return HostError(errno, false, true);
    return 0;
  }
  if (!h->device)
    if (off_t at = lseek(h->fd, 0, SEEK_CUR); at >= 0) count = WithinReach(static_cast<std::uint64_t>(at), count);
  const char* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t w = write(h->fd, p + done, count - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      HostFault f = MapHostError(errno);
      if (f.kind == HostFault::Short) return 0;  // disk full: fewer bytes than asked
      return HostError(errno, h->device, true);
    }
    if (w == 0) return 0;
    done = static_cast<std::uint16_t>(done + w);
  }
  return 0;
}

Status PosixDos::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (origin > kSeekFromEnd) return Fail(kInvalidFunction);
  if (Status st = Ready(*h)) return st;
  h->Unread();
  if (h->device) {
    position = 0;
    return 0;
  }
  off_t current = lseek(h->fd, 0, SEEK_CUR);
  struct stat st {};
  if (current < 0 || (origin == kSeekFromEnd && fstat(h->fd, &st) != 0)) return HostError(errno, false, false);
  std::uint32_t target = 0;
  if (Status bad = SeekTarget(origin, offset, static_cast<std::uint64_t>(current),
                              static_cast<std::uint64_t>(st.st_size), target))
    return bad;
  if (lseek(h->fd, static_cast<off_t>(target), SEEK_SET) < 0) return HostError(errno, false, false);
  position = target;
  return 0;
}

Status PosixDos::GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  if (Handle* h = handles_.Find(handle)) {
    info = h->info;
    return 0;
  }
  if (handle > 2) return Fail(kInvalidHandle);
  struct stat st;
  if (fstat(handle, &st) != 0) return Fail(kInvalidHandle);
  // A terminal is the console only while the run is in its foreground.
  if (isatty(handle))
    info = InForeground(handle) ? kInfoDevice | kInfoConsoleIn | kInfoConsoleOut : kInfoDevice;
  else if (S_ISCHR(st.st_mode))
    info = kInfoDevice | kInfoNul;
  else
    info = kInfoDriveC;
  return 0;
}

// Bytes held for the handle are ready; a regular file is ready short of its
// end; anything else while the host says a read would not wait.
Status PosixDos::GetInputStatus(std::uint16_t handle, bool& ready) {
  ready = false;
  Handle* h = handles_.Find(handle);
  if (!h && handle != 0) return Fail(kInvalidHandle);
  if (h && h->ahead.Left() > 0) {
    ready = true;
    return 0;
  }
  // A regular file's bytes are read ahead, which does not wait: ready
  // while there are some.
  if (h && h->regular && h->fd >= 0 && h->access != kAccessWrite) {
    if (Status st = Fill(*h)) return st;
    ready = h->ahead.Left() > 0;
    return 0;
  }
  int fd = h ? h->fd : 0;
  if (fd < 0) return 0;  // a FIFO not opened yet: opening it may wait
  struct stat st;
  if (fstat(fd, &st) != 0) return HostError(errno, false, false);
  if (S_ISREG(st.st_mode)) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    ready = at >= 0 && at < st.st_size;
    return 0;
  }
  pollfd p{fd, POLLIN, 0};
  ready = poll(&p, 1, 0) > 0;
  return 0;
}

Status PosixDos::SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  return SetDeviceBits(handles_.Find(handle), info);
}

bool PosixDos::Describe(const HostDir& dir, const std::string& name, FindData& found) {
  struct stat st;
  if (fstatat(dir.handle, (dir.at + name).c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  found.attributes = (st.st_mode & S_IWUSR) ? 0 : kAttributeReadOnly;
  found.size = static_cast<std::uint32_t>(st.st_size);
  return true;
}

// An existing file is named by its host identity, so that aliases, links
// and spellings of one file give one name; a file not made yet by the host
// name it would be made under.
Status PosixDos::TrueName(std::string_view path, std::string& canonical) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  struct stat st;
  if (!r.device.empty())
    canonical = r.device;
  else if (r.exists &&
           fstatat(HostNames::HostOf(r.dir).handle, (HostNames::HostOf(r.dir).at + r.entry).c_str(), &st, 0) == 0)
    canonical = "C:\\?\\" + std::to_string(st.st_dev) + "." + std::to_string(st.st_ino);
  else
    canonical = r.host;
  return 0;
}

Status PosixDos::FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) {
  Handle* h = handles_.Find(handle);
  struct statvfs fs;
  if (!h || h->fd < 0 || fstatvfs(h->fd, &fs) != 0) return Fail(kInvalidFunction);
  bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;  // what one without privileges may still use
  return 0;
}

void PosixDos::Exit(std::uint8_t status) {
  KeyWaitMode(false);
  _exit(status);
}

}  // namespace dos
