#include "dos/win32/win32_dos.hpp"

#include <windows.h>
// After windows.h:
#include <shellapi.h>
#include <winternl.h>
#undef GetCurrentDirectory  // the Windows macro would rename the DOS call

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "dos/win32/win32_errors.hpp"

namespace dos {

namespace {
// Host names travel inside the layer as bytes of the system's code page,
// wherever Windows' own name is such bytes exactly: a character that the
// code page lacks is never best-fitted (an omega is no O). It travels as
// kEscape and the four hex digits of its UTF-16 unit instead, which no DOS
// name can hold (DOS refuses control characters), so that its entry is
// reached by its alias alone, and Windows is given back exactly its name.
// A host name may hold kEscape itself (wine shows a Unix name as it is):
// it is escaped too, or the four characters after it would be read as the
// digits of a unit, and the entry's path would spell another file's name.
constexpr char kEscape = '\x01';
constexpr char kHex[] = "0123456789ABCDEF";

// The code page's bytes for one UTF-16 unit, when they give that unit back.
bool InCodePage(wchar_t unit, std::string& out) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
    return true;
  }
  char bytes[8];
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, sizeof bytes, nullptr, nullptr);
  wchar_t back[2];
  if (n <= 0 || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, n, back, 2) != 1 || back[0] != unit)
    return false;
  out.append(bytes, static_cast<std::size_t>(n));
  return true;
}

// A host name or path as the layer holds it.
std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; *w; ++w)
    if (*w == static_cast<wchar_t>(kEscape) || !InCodePage(*w, s)) {
      s.push_back(kEscape);
      for (int shift = 12; shift >= 0; shift -= 4) s.push_back(kHex[(*w >> shift) & 0xF]);
    }
  return s;
}

// Text for the DOS side (the command line): what the code page lacks is a
// question mark, as Windows gives it without best fit, so such a word
// reaches no file and names none to make.
std::string DosText(const wchar_t* w) {
  std::string s;
  for (; *w; ++w)
    if (*w == kEscape || !InCodePage(*w, s)) s.push_back('?');
  return s;
}

// Windows' name of a host path that the layer holds. An absolute path goes
// to Windows as it stands (\\?\), so that Windows changes nothing of it on
// its own: no trailing dot or blank dropped, no device found by its name.
// Bytes that the code page cannot read make a name that nothing has.
std::wstring Wide(const std::string& s) {
  std::wstring w;
  if (s.size() >= 3 && s[1] == ':' && s[2] == '\\') w = L"\\\\?\\";
  for (std::size_t at = 0; at < s.size();) {
    if (s[at] == kEscape && at + 5 <= s.size()) {
      wchar_t unit = 0;
      for (std::size_t i = at + 1; i < at + 5; ++i)
        unit = static_cast<wchar_t>(unit * 16 + (std::string_view(kHex).find(s[i]) & 0xF));
      w.push_back(unit);
      at += 5;
      continue;
    }
    std::size_t end = std::min(s.find(kEscape, at), s.size());
    int count = static_cast<int>(end - at);
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s.data() + at, count, nullptr, 0);
    if (n <= 0) return L"|";  // no file has this name
    std::size_t from = w.size();
    w.resize(from + static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s.data() + at, count, w.data() + from, n);
    at = end;
  }
  return w;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.ends_with('\\') ? dir + name : dir + "\\" + name;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }
bool IsFolder(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY); }

// The host entry of exactly this name: the file system's own short names,
// which are not this layer's aliases, do not count.
bool ExistsAsNamed(const std::string& dir, const std::string& name) {
  if (IsWild(name)) return false;
  WIN32_FIND_DATAW f;
  HANDLE h = FindFirstFileW(Wide(JoinPath(dir, name)).c_str(), &f);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return Narrow(f.cFileName) == name;  // Windows matches in any case; the lookup tells case apart
}

// The path that Windows gives for an open handle; empty where the volume
// gives none.
std::wstring FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return L"";
    if (n < path.size()) return path.substr(0, n);
    path.resize(n + 1);
  }
  return L"";
}

// What a path reaches, by volume and index, on a handle that opens
// nothing of it: false where it says nothing of itself.
bool IdentityAt(const std::wstring& path, Identity& id) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!known) return false;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Whether the name that Windows gives for an opened entry differs from the
// one wanted in case alone: on a directory that tells case apart, Windows
// (and wine always) may open a twin of the name. A volume that gives no
// name, or a name of another form (a link's target), says nothing of it.
bool IsCaseTwin(HANDLE h, const std::string& entry, std::wstring* parent = nullptr) {
  std::wstring final = FinalPath(h);
  std::size_t slash = final.find_last_of(L'\\');
  if (final.empty() || slash == std::wstring::npos) return false;
  std::wstring name = final.substr(slash + 1), wanted = Wide(entry);
  if (parent) {
    *parent = final.substr(0, slash);
    if (parent->ends_with(L':')) parent->push_back(L'\\');  // the root
  }
  return name != wanted && CompareStringOrdinal(name.data(), static_cast<int>(name.size()), wanted.data(),
                                                static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
}

// What the host knows an opened file by: its volume and file index.
bool IdentityOf(HANDLE h, Identity& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// An entry's identity, read on a handle that opens nothing of it (no
// access, so that no program's sharing stands in the way); `self` is the
// entry itself, a link not followed. An entry that Windows opens only as a
// case twin of the name is not there. One that opens but says nothing of
// itself is there, of no identity, and no open of it will match.
bool LookAt(const std::string& path, const std::string& entry, bool self, Identity& id, DWORD& attributes) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (self ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME;
  }
  bool there = !self || !IsCaseTwin(h, entry);
  BY_HANDLE_FILE_INFORMATION info;
  if (there && GetFileInformationByHandle(h, &info)) {
    attributes = info.dwFileAttributes;
    IdentityOf(h, id);
  }
  CloseHandle(h);
  return there;
}

// Whether a handle reaches the entry that the lookup found: in its
// directory, and of exactly its name, not a twin in case. A link (wine
// follows a Unix one even when told not to, and need not show it as one)
// may reach a file in another directory: read through, but never written,
// emptied or deleted there, and never read from a directory that now
// stands at the held one's path, a directory of the way having moved
// meanwhile. A volume that gives no path is taken as it comes.
bool IsEntry(HANDLE h, const HostEntry& r, bool reading) {
  std::wstring parent;
  if (IsCaseTwin(h, r.entry, &parent)) return false;
  if (parent.empty()) return true;
  // The directory the run holds, as it was when the run first reached it:
  // one moved away meanwhile, and another put at its path, is not it.
  const HostDir& dir = HostNames::HostOf(r.dir);
  Identity there, named;
  if (!IdentityAt(parent, there)) return true;
  const bool held = dir.id == Identity{} ? !IdentityAt(Wide(dir.path), named) || named == there : there == dir.id;
  if (held || !reading) return held;
  const std::wstring place = Wide(dir.path);
  return CompareStringOrdinal(parent.data(), static_cast<int>(parent.size()), place.data(),
                              static_cast<int>(place.size()), TRUE) != CSTR_EQUAL;
}

// The components of a DOS path. Two separators in a row hold an empty
// component, which DOS and the full-name rules would read two ways:
// refused.
bool DosComponents(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  if (!path.empty() && IsSeparator(path[0])) path.remove_prefix(1);
  std::string part;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && !IsSeparator(path[at])) {
      part.push_back(path[at]);
      continue;
    }
    if (part.empty()) {
      if (at < path.size()) return false;  // two separators in a row
      break;                               // nothing after the last one
    }
    parts.push_back(std::move(part));
    part.clear();
  }
  return true;
}

HANDLE Std(std::uint16_t handle) { return GetStdHandle(handle == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// The native share mode that stands for a DOS sharing mode.
DWORD ShareFor(std::uint8_t access, std::uint8_t sharing) {
  switch (sharing & kSharingBits) {
    case kShareDenyAll: return 0;
    case kShareDenyWrite: return FILE_SHARE_READ;
    case kShareDenyRead: return FILE_SHARE_WRITE;
    case kShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return access == kAccessRead ? FILE_SHARE_READ : 0;  // compatibility
  }
}

DWORD AccessFor(std::uint8_t access) {
  return access == kAccessRead ? GENERIC_READ : access == kAccessWrite ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
}
}  // namespace

std::vector<std::string> Win32Dos::CommandWords() {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) words.push_back(DosText(wide[i]));
  LocalFree(wide);
  return words;
}

Win32Dos::Win32Dos(int argc, char** argv) : HostLayer(false), argc_(argc), argv_(argv) {}

Win32Dos::~Win32Dos() { names_.CloseAll(); }

std::string Win32Dos::CommandTail() {
  // The command line as typed, less the program's own name.
  std::string line = DosText(GetCommandLineW());
  std::size_t at = 0;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    if (line[at] == '"') quoted = !quoted;
    if (!quoted && (line[at] == ' ' || line[at] == '\t')) break;
  }
  return line.substr(at);
}

std::uint32_t Win32Dos::MemorySize() { return 640 * 1024; }
Version Win32Dos::GetVersion() { return {5, 0}; }
bool Win32Dos::GetBreakCheck() { return break_check_; }

void Win32Dos::SetBreakCheck(bool on) {
  // Break checking off: Ctrl-C neither stops nor changes the run.
  SetConsoleCtrlHandler(nullptr, on ? FALSE : TRUE);
  break_check_ = on;
}

Status Win32Dos::AllocateMemory(std::uint16_t, std::uint16_t& segment) {
  segment = 0x2000;
  return 0;
}
Status Win32Dos::FreeMemory(std::uint16_t) { return 0; }

void Win32Dos::ConsoleOutput(std::string_view bytes) {
  HANDLE out = Std(1);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;  // a closed console loses its bytes
  while (!bytes.empty()) {
    DWORD done = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done == 0) return;
    bytes.remove_prefix(done);
  }
}

void Win32Dos::Idle(std::uint32_t steps) { Sleep(steps / 400); }

void Win32Dos::FlushAndReadKey() {
  HANDLE in = Std(0);
  if (!IsConsole(in)) {
    char key;
    DWORD got;
    ReadFile(in, &key, 1, &got, nullptr);
    return;
  }
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  SetConsoleMode(in, 0);  // each key as it comes, no echo, Ctrl-C a key like any other
  FlushConsoleInputBuffer(in);
  INPUT_RECORD record;
  DWORD got = 0;
  while (ReadConsoleInputW(in, &record, 1, &got) && got == 1)
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  SetConsoleMode(in, mode);
}

void Win32Dos::ResetDisk() {}

Status Win32Dos::Directory(char drive, std::string& dir) {
  wchar_t here[] = {static_cast<wchar_t>(drive), L':', L'.', 0};
  wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
  if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return Fail(kInvalidDrive);
  wchar_t buffer[MAX_PATH];
  DWORD n = GetFullPathNameW(here, MAX_PATH, buffer, nullptr);
  if (n == 0 || n >= MAX_PATH) return Fail(kInvalidDrive);
  dir = Narrow(buffer);
  return 0;
}

std::uint8_t Win32Dos::CurrentDrive() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  if (n == 0 || n >= MAX_PATH || buffer[1] != L':') return 2;
  return static_cast<std::uint8_t>(std::towupper(buffer[0]) - L'A');
}

Status Win32Dos::OpenDirectoryAt(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) {
  std::string path = parent ? JoinPath(parent->path, name) : name;
  const DWORD a = Attributes(path);
  if (!IsFolder(a)) return Fail(kPathNotFound);
  dir.link = parent && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  if (dir.link && !through_link) return Fail(kPathNotFound);
  dir.path = path;
  IdentityAt(Wide(path), dir.id);  // what the run holds it to from now on
  return 0;
}

void Win32Dos::CloseDirectory(HostDir&) {}

// With each entry its short name of the file system (cAlternateFileName),
// which Windows resolves to the entry on its own: one more name that the
// entry answers to.
Status Win32Dos::ListAt(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>& shorts,
                        bool& whole) {
  names.clear();
  WIN32_FIND_DATAW f;
  HANDLE h = FindFirstFileW(Wide(Join(dir.path, "*")).c_str(), &f);
  whole = h != INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::pair<std::string, std::string>> entries;
  do {
    std::string name = Narrow(f.cFileName);
    if (name != "." && name != "..") entries.emplace_back(name, Narrow(f.cAlternateFileName));
  } while (FindNextFileW(h, &f));
  FindClose(h);
  std::sort(entries.begin(), entries.end());
  for (auto& [name, alternate] : entries) {
    names.push_back(std::move(name));
    shorts.push_back(std::move(alternate));
  }
  return 0;
}

bool Win32Dos::HasAt(const HostDir& dir, const std::string& name) { return ExistsAsNamed(dir.path, name); }
std::string Win32Dos::Join(const std::string& dir, const std::string& name) { return JoinPath(dir, name); }

// A drive's current directory, as the lookup holds it: by its host names
// from the drive's root, each directory of the way with its identity,
// found at the run's first name and held from then on, wherever the
// process's own current directory or a directory of the way goes.
Status Win32Dos::DirectoryOf(char drive, HostNames::Dir*& dir) {
  const int d = UpperAscii(drive) - 'A';
  if (d < 0 || d >= 26) return Fail(kInvalidDrive);
  if (current_[d]) {
    dir = current_[d];
    return 0;
  }
  std::string path;
  if (Status st = Directory(drive, path)) return st;
  if (Status st = names_.Root(path.substr(0, 3), dir)) return st;
  if (Status st = names_.Walk(dir, SplitPath(path.substr(3)), dir)) return st;
  current_[d] = dir;
  return 0;
}

Status Win32Dos::GetCurrentDirectory(std::uint8_t drive, std::string& path) {
  char letter = static_cast<char>(drive == 0 ? 'A' + CurrentDrive() : 'A' + drive - 1);
  HostNames::Dir* dir = nullptr;
  if (Status st = DirectoryOf(letter, dir)) return Fail(st == kPathNotFound ? Status{kInvalidDrive} : st);
  if (Status st = names_.DosPath(dir, path)) return Fail(st == kPathNotFound ? Status{kInvalidDrive} : st);
  return 0;
}

Status Win32Dos::Resolve(std::string_view path, HostEntry& out) {
  path = AsciiZ(path);
  std::string_view rest = path;
  char drive = static_cast<char>('A' + CurrentDrive());
  HostNames::Dir* here = nullptr;
  if (DirectoryOf(drive, here) == 0) names_.SetCurrent(here);  // where the words typed start
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = UpperAscii(rest[0]);
    rest.remove_prefix(2);
  }
  HostNames::Dir* dir = nullptr;
  if (!rest.empty() && IsSeparator(rest[0])) {
    wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return Fail(kPathNotFound);
    if (names_.Root(std::string(1, drive) + ":\\", dir)) return Fail(kPathNotFound);
  } else if (DirectoryOf(drive, dir)) {
    return Fail(kPathNotFound);
  }
  // A DOS name never holds the layer's escape: it could spell a host name
  // that only an alias may reach.
  std::vector<std::string> parts;
  if (rest.find(kEscape) != std::string_view::npos || !DosComponents(rest, parts)) return Fail(kPathNotFound);
  // The lookup reads each component as DOS reads it. One that still ends in
  // a dot or a blank (OUT..) would be read one way by DOS and another by
  // Windows: refused.
  for (const std::string& part : parts)
    if (std::string read = AsDosReads(part); read.ends_with('.') || read.ends_with(' '))
      if (read != "." && read != "..") return Fail(kPathNotFound);
  if (Status st = names_.Resolve(dir, path, parts, out)) return Fail(st);
  if (out.device.empty() && IsDeviceName(out.name, &out.device, Devices::Windows)) out.exists = false;
  return 0;
}

Status Win32Dos::HostError(unsigned long error, bool device, bool writing) {
  return HostFailure(MapWin32Error(error), device, writing);
}

namespace {
EntryStatus StatusOf(DWORD attributes, const Identity& id) {
  EntryStatus s;
  s.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryStatus::Link
           : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryStatus::Directory
                                                       : EntryStatus::File;
  s.id = id;
  s.read_only = attributes & FILE_ATTRIBUTE_READONLY;
  s.hidden = attributes & FILE_ATTRIBUTE_HIDDEN;
  s.system = attributes & FILE_ATTRIBUTE_SYSTEM;
  return s;
}

HostResult Outcome(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return {HostResult::Missing, error};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return {HostResult::Exists, error};
    case ERROR_ACCESS_DENIED: return {HostResult::Denied, error};
    default: return {HostResult::Failed, error};
  }
}

HANDLE AsHandle(HostHandle h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

// A link followed is what it reaches; not followed, the entry itself.
bool Win32Dos::StatAt(const HostDir& dir, const std::string& entry, bool follow, EntryStatus& status) {
  Identity id;
  DWORD attributes = 0;
  if (!LookAt(JoinPath(dir.path, entry), entry, !follow, id, attributes)) return false;
  // What a link reaches is never itself a link here (wine may still mark it).
  status = StatusOf(follow ? attributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT} : attributes, id);
  return true;
}

HostResult Win32Dos::OpenAt(const HostDir& dir, const std::string& entry, const OpenHow& how, HostHandle& out) {
  const std::wstring path = Wide(JoinPath(dir.path, entry));
  HANDLE h;
  if (how.make == OpenHow::ToRemove)
    h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  else
    // A file made new may be taken back by its handle, should it land
    // elsewhere than the directory held.
    h = CreateFileW(path.c_str(), AccessFor(how.access) | (how.make == OpenHow::New ? DELETE : 0),
                    ShareFor(how.access, how.sharing), nullptr, how.make == OpenHow::New ? CREATE_NEW : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Outcome(GetLastError());
  out = reinterpret_cast<HostHandle>(h);
  return {};
}

bool Win32Dos::IdentifyHandle(HostHandle h, EntryStatus& status, std::uint32_t& links) {
  if (GetFileType(AsHandle(h)) == FILE_TYPE_CHAR) {
    status = EntryStatus{};
    status.kind = EntryStatus::Device;  // Windows gives no identity of a device
    links = 1;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(h), &info)) return false;
  Identity id;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  status = StatusOf(info.dwFileAttributes, id);
  links = info.nNumberOfLinks;
  return true;
}

bool Win32Dos::Lands(HostHandle h, const HostEntry& r, bool reading) { return IsEntry(AsHandle(h), r, reading); }

// The native share mode went with the open.
Status Win32Dos::LockHandle(HostHandle, std::uint8_t, std::uint8_t) { return 0; }

HostResult Win32Dos::TruncateHandle(HostHandle h) {
  if (!SetEndOfFile(AsHandle(h))) return Outcome(GetLastError());
  return {};
}

// The entry goes by its handle, taken whole, as that handle closes.
HostResult Win32Dos::RemoveAt(const HostDir&, const std::string&, HostHandle held, const Identity&) {
  FILE_DISPOSITION_INFO gone{TRUE};
  if (held == kNoHandle) return {HostResult::Denied, ERROR_ACCESS_DENIED};
  if (!SetFileInformationByHandle(AsHandle(held), FileDispositionInfo, &gone, sizeof gone))
    return Outcome(GetLastError());
  return {};
}

void Win32Dos::CloseHandleOf(HostHandle h) { CloseHandle(AsHandle(h)); }

bool Win32Dos::HeldByRun(const Identity& id) {
  for (std::uint16_t n = kFirstHandle; n <= kLastHandle; ++n)
    if (Handle* h = handles_.Find(n); h && !h->device && h->id == id) return true;
  return false;
}

Status Win32Dos::AddFile(HostHandle host, std::uint8_t access, EntryStatus::Kind kind, const Identity& id,
                         std::uint16_t& handle) {
  Handle h;
  h.host = AsHandle(host);
  h.access = access;
  h.device = kind == EntryStatus::Device;
  h.info = h.device ? kInfoDevice : kInfoDriveC;
  h.id = id;
  return AddHandle(std::move(h), handle);
}

// Windows shows no FIFO among a drive's files.
Status Win32Dos::AddLater(const HostEntry&, std::uint8_t, const Identity&, std::uint16_t&) {
  return Fail(kAccessDenied);
}

Status Win32Dos::AddHandle(Handle&& h, std::uint16_t& handle) {
  std::optional<std::uint16_t> n = handles_.Add(std::move(h));
  if (!n) {
    CloseHandle(h.host);
    return Fail(kTooManyOpenFiles);
  }
  handle = *n;
  return 0;
}

Status Win32Dos::OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle) {
  Handle h;
  h.device = true;
  h.access = access;
  const wchar_t* name = nullptr;
  if (r.device == "NUL") {
    name = L"NUL";
    h.info = kInfoDevice | kInfoNul;
  } else if (r.device == "CON") {
    name = access == kAccessRead ? L"CONIN$" : L"CONOUT$";
    h.info = kInfoDevice | kInfoConsoleIn | kInfoConsoleOut;
  } else {
    // Printers, serial ports and the clock have nothing behind them here.
    return Critical(kNotReady, true, access != kAccessRead);
  }
  h.host = CreateFileW(name, AccessFor(access), FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h.host == INVALID_HANDLE_VALUE) {
    // A process without a console has nothing behind CON, as on other hosts.
    if (r.device == "CON") return Critical(kNotReady, true, access != kAccessRead);
    return HostError(GetLastError(), true, access != kAccessRead);
  }
  return AddHandle(std::move(h), handle);
}

Status Win32Dos::Close(std::uint16_t handle) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  HANDLE host = h->host;
  bool device = h->device;
  handles_.Remove(handle);
  if (!CloseHandle(host)) return HostError(GetLastError(), device, true);
  return 0;
}

Status Win32Dos::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  HANDLE host;
  bool device = true;
  if (handle <= 2) {  // standard input, output and error: the process's own (never in the table)
    host = Std(0);
  } else {
    Handle* h = handles_.Find(handle);
    if (!h) return Fail(kInvalidHandle);
    if (h->access == kAccessWrite) return Fail(kAccessDenied);
    if (IsDisk(*h)) {
      if (Status st = Fill(*h)) return st;
      done = h->ahead.Take(buffer, count);
      return 0;
    }
    host = h->host;
    device = h->device;
  }
  DWORD got = 0;
  if (!ReadFile(host, buffer, count, &got, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the end of a pipe
    return HostError(error, device, false);
  }
  done = static_cast<std::uint16_t>(got);
  return 0;
}

Status Win32Dos::Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Handle* h = handles_.Find(handle);
  if (!h) {
    if (handle == 1 || handle == 2) {
      ConsoleOutput(std::string_view(static_cast<const char*>(buffer), count));
      done = count;
      return 0;
    }
    return Fail(kInvalidHandle);
  }
  if (h->access == kAccessRead) return Fail(kAccessDenied);
  Unread(*h);
  if (count == 0) {
    // A write of nothing cuts the file at the current position.
    if (!h->device && !SetEndOfFile(h->host)) return HostError(GetLastError(), false, true);
    return 0;
  }
  LARGE_INTEGER at{}, none{};
  if (!h->device && SetFilePointerEx(h->host, none, &at, FILE_CURRENT))
    count = WithinReach(static_cast<std::uint64_t>(at.QuadPart), count);
  return WriteAll(*h, buffer, count, done);
}

Status Win32Dos::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (origin > kSeekFromEnd) return Fail(kInvalidFunction);
  Unread(*h);
  if (h->device) {
    position = 0;
    return 0;
  }
  LARGE_INTEGER zero{}, current{}, size{}, move{};
  if (!SetFilePointerEx(h->host, zero, &current, FILE_CURRENT) ||
      (origin == kSeekFromEnd && !GetFileSizeEx(h->host, &size)))
    return HostError(GetLastError(), false, false);
  std::uint32_t target = 0;
  if (Status bad = SeekTarget(origin, offset, static_cast<std::uint64_t>(current.QuadPart),
                              static_cast<std::uint64_t>(size.QuadPart), target))
    return bad;
  move.QuadPart = target;
  if (!SetFilePointerEx(h->host, move, nullptr, FILE_BEGIN)) return HostError(GetLastError(), false, false);
  position = target;
  return 0;
}

Status Win32Dos::GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  if (handle <= 1) {
    info = IsConsole(Std(handle)) ? kInfoDevice | kInfoConsoleIn | kInfoConsoleOut : kInfoDriveC;
    return 0;
  }
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  info = h->info;
  return 0;
}

// A disk file is ready short of its end, a pipe while bytes wait in it;
// anything else is taken as a read that may wait. A disk file that may be
// read is read ahead, which does not wait: ready while there are bytes.
Status Win32Dos::GetInputStatus(std::uint16_t handle, bool& ready) {
  ready = false;
  HANDLE host;
  if (handle <= 2) {
    host = Std(0);
  } else if (Handle* h = handles_.Find(handle)) {
    if (h->access != kAccessWrite && IsDisk(*h)) {
      if (Status st = Fill(*h)) return st;
      ready = h->ahead.Left() > 0;
      return 0;
    }
    host = h->host;
  } else {
    return Fail(kInvalidHandle);
  }
  switch (GetFileType(host)) {
    case FILE_TYPE_DISK: {
      LARGE_INTEGER size, at, zero{};
      ready =
          GetFileSizeEx(host, &size) && SetFilePointerEx(host, zero, &at, FILE_CURRENT) && at.QuadPart < size.QuadPart;
      break;
    }
    case FILE_TYPE_PIPE: {
      DWORD waiting = 0;
      ready = PeekNamedPipe(host, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
      break;
    }
    default: break;
  }
  return 0;
}

Status Win32Dos::SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  return SetDeviceBits(handles_.Find(handle), info);
}

bool Win32Dos::Describe(const HostDir& dir, const std::string& name, FindData& found) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(Wide(JoinPath(dir.path, name)).c_str(), GetFileExInfoStandard, &a)) return false;
  // Hidden and system files are not ordinary: a find for attribute 0, as
  // DOS's delete makes, does not see them.
  if (a.dwFileAttributes &
      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
    return false;
  found.attributes = (a.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? kAttributeReadOnly : 0;
  found.size = a.nFileSizeLow;
  return true;
}

// An existing file is named by its volume and file index, so that every
// name of one file gives one name; a file not made yet by its host path.
Status Win32Dos::TrueName(std::string_view path, std::string& canonical) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  if (!r.device.empty()) {
    canonical = r.device;
    return 0;
  }
  canonical = UpperAscii(r.host);
  if (!r.exists) return 0;
  HANDLE h = CreateFileW(Wide(r.host).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    char id[64];
    std::snprintf(id, sizeof id, "C:\\?\\%lX.%lX%08lX", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                  info.nFileIndexLow);
    canonical = id;
  }
  CloseHandle(h);
  return 0;
}

bool Win32Dos::IsDisk(Handle& h) {
  if (!h.typed) {
    h.typed = true;
    h.disk = !h.device && GetFileType(h.host) == FILE_TYPE_DISK;
  }
  return h.disk;
}

Status Win32Dos::Fill(Handle& h) {
  if (h.ahead.Left() > 0) return 0;
  DWORD got = 0;
  if (!ReadFile(h.host, h.ahead.Room(), ReadAhead::kSize, &got, nullptr) && GetLastError() != ERROR_HANDLE_EOF)
    return HostError(GetLastError(), false, false);
  h.ahead.Filled(got);
  return 0;
}

void Win32Dos::Unread(Handle& h) {
  if (h.ahead.Left() > 0) {
    LARGE_INTEGER back;
    back.QuadPart = -static_cast<LONGLONG>(h.ahead.Left());
    SetFilePointerEx(h.host, back, nullptr, FILE_CURRENT);
  }
  h.ahead.Drop();
}

// A host may take a write in part (wine does, where the file system does):
// the rest is asked for again, so that an error after some bytes is met as
// that error, with the bytes taken counted, and a full disk, which takes
// no more, is a short write.
Status Win32Dos::WriteAll(Handle& h, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  const char* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    DWORD wrote = 0;
    const BOOL ok = WriteFile(h.host, bytes + done, count - done, &wrote, nullptr);
    done = static_cast<std::uint16_t>(done + wrote);
    if (!ok) {
      HostFault f = MapWin32Error(GetLastError());
      if (f.kind == HostFault::Short) return 0;  // a full disk: fewer bytes than asked
      return HostFailure(f, h.device, true);
    }
    if (wrote == 0) return 0;
  }
  return 0;
}

// 36h for the disk of an open file: what this user may still write on the
// volume that holds it, by the file's own handle, which a quota may make
// less than the volume's free bytes.
Status Win32Dos::FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) {
  bytes = 0;
  Handle* h = handles_.Find(handle);
  if (!h || h->device) return Fail(kInvalidFunction);
  IO_STATUS_BLOCK io{};
  FILE_FS_FULL_SIZE_INFORMATION size{};
  if (NtQueryVolumeInformationFile(h->host, &io, &size, sizeof size, FileFsFullSizeInformation) != 0 ||
      size.CallerAvailableAllocationUnits.QuadPart < 0)
    return Fail(kInvalidFunction);
  bytes = static_cast<std::uint64_t>(size.CallerAvailableAllocationUnits.QuadPart) * size.SectorsPerAllocationUnit *
          size.BytesPerSector;
  return 0;
}

void Win32Dos::Exit(std::uint8_t status) { ExitProcess(status); }

}  // namespace dos
