#include "dos/win32_dos.hpp"

#include <windows.h>
#undef GetCurrentDirectory  // the Windows macro would rename the DOS call

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "dos/win32_errors.hpp"

namespace dos {

namespace {
// Names go to and from the host in the system's code page, as a DOS
// program's bytes would.
std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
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
  return SameIgnoringCase(Narrow(f.cFileName), name);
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

Win32Dos::Win32Dos(int argc, char** argv) : argc_(argc), argv_(argv), names_(*this, true, argc, argv) {}

std::string Win32Dos::CommandTail() {
  // The command line as typed, less the program's own name.
  std::string line = Narrow(GetCommandLineW());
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

Status Win32Dos::OpenDirectory(const HostDir* parent, const std::string& name, HostDir& dir) {
  std::string path = parent ? JoinPath(parent->path, name) : name;
  if (!IsFolder(Attributes(path))) return Fail(kPathNotFound);
  dir.path = path;
  return 0;
}

void Win32Dos::CloseDirectory(HostDir&) {}

Status Win32Dos::List(const HostDir& dir, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW f;
  HANDLE h = FindFirstFileW(Wide(Join(dir.path, "*")).c_str(), &f);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    std::string name = Narrow(f.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &f));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return 0;
}

bool Win32Dos::Has(const HostDir& dir, const std::string& name) { return ExistsAsNamed(dir.path, name); }
std::string Win32Dos::Join(const std::string& dir, const std::string& name) { return JoinPath(dir, name); }

// A drive's current directory, as the lookup holds it: by its host names
// from the drive's root.
Status Win32Dos::DirectoryOf(char drive, HostNames::Dir*& dir) {
  std::string path;
  if (Status st = Directory(drive, path)) return st;
  if (Status st = names_.Root(path.substr(0, 3), dir)) return st;
  return names_.Walk(dir, SplitPath(path.substr(3)), dir);
}

Status Win32Dos::GetCurrentDirectory(std::uint8_t drive, std::string& path) {
  char letter = static_cast<char>(drive == 0 ? 'A' + CurrentDrive() : 'A' + drive - 1);
  HostNames::Dir* dir = nullptr;
  if (Status st = DirectoryOf(letter, dir)) return Fail(st == kPathNotFound ? kInvalidDrive : st);
  if (Status st = names_.DosPath(dir, path)) return Fail(st == kPathNotFound ? kInvalidDrive : st);
  return 0;
}

Status Win32Dos::Resolve(std::string_view path, HostEntry& out) {
  path = AsciiZ(path);
  std::string_view rest = path;
  char drive = static_cast<char>('A' + CurrentDrive());
  HostNames::Dir* here = nullptr;
  if (DirectoryOf(drive, here) == 0) names_.SetCurrent(here);  // where the words typed start
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    rest.remove_prefix(2);
  }
  HostNames::Dir* dir = nullptr;
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', 0};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return Fail(kPathNotFound);
    if (names_.Root(std::string(1, drive) + ":\\", dir)) return Fail(kPathNotFound);
  } else if (DirectoryOf(drive, dir)) {
    return Fail(kPathNotFound);
  }
  if (Status st = names_.Resolve(dir, path, SplitPath(rest), out)) return Fail(st);
  return 0;
}

Status Win32Dos::WinError(unsigned long error, bool device, bool writing) {
  return HostFailure(MapWin32Error(error), device, writing);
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
  if (h.host == INVALID_HANDLE_VALUE) return WinError(GetLastError(), true, access != kAccessRead);
  return AddHandle(std::move(h), handle);
}

Status Win32Dos::Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  std::uint8_t access = 0;
  if (Status st = CheckOpenMode(mode, access)) return st;
  if (!r.device.empty()) return OpenDevice(r, access, handle);
  if (!r.exists) return Fail(kFileNotFound);
  DWORD attributes = Attributes(r.host);
  if (IsFolder(attributes)) return Fail(kAccessDenied);
  // The read-only attribute holds even for an administrator, as on DOS.
  if (access != kAccessRead && (attributes & FILE_ATTRIBUTE_READONLY)) return Fail(kAccessDenied);
  Handle h;
  h.access = access;
  h.info = kInfoDriveC;
  h.host = CreateFileW(Wide(r.host).c_str(), AccessFor(access), ShareFor(access, mode), nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h.host == INVALID_HANDLE_VALUE) return WinError(GetLastError(), false, access != kAccessRead);
  if (GetFileType(h.host) == FILE_TYPE_CHAR) {
    h.device = true;
    h.info = kInfoDevice;
  }
  return AddHandle(std::move(h), handle);
}

Status Win32Dos::Create(std::string_view path, std::uint16_t, std::uint16_t& handle) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  if (!r.device.empty()) return OpenDevice(r, kAccessWrite, handle);
  if (r.ambiguous) return Fail(kAccessDenied);
  if (r.exists) {
    DWORD attributes = Attributes(r.host);
    if (IsFolder(attributes) || (attributes & FILE_ATTRIBUTE_READONLY)) return Fail(kAccessDenied);
  }
  // A file the lookup did not see is never made over: it is made new or not at all.
  Handle h;
  h.info = kInfoDriveC;
  h.host = CreateFileW(Wide(r.host).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       r.exists ? TRUNCATE_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h.host == INVALID_HANDLE_VALUE) return WinError(GetLastError(), false, true);
  if (!r.exists) names_.Created(r);
  return AddHandle(std::move(h), handle);
}

Status Win32Dos::Close(std::uint16_t handle) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  HANDLE host = h->host;
  bool device = h->device;
  handles_.Remove(handle);
  if (!CloseHandle(host)) return WinError(GetLastError(), device, true);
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
    host = h->host;
    device = h->device;
  }
  DWORD got = 0;
  if (!ReadFile(host, buffer, count, &got, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the end of a pipe
    return WinError(error, device, false);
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
  if (count == 0) {
    // A write of nothing cuts the file at the current position.
    if (!h->device && !SetEndOfFile(h->host)) return WinError(GetLastError(), false, true);
    return 0;
  }
  DWORD wrote = 0;
  if (!WriteFile(h->host, buffer, count, &wrote, nullptr)) {
    HostFault f = MapWin32Error(GetLastError());
    done = static_cast<std::uint16_t>(wrote);
    if (f.kind == HostFault::Short) return 0;  // a full disk: fewer bytes than asked
    return HostFailure(f, h->device, true);
  }
  done = static_cast<std::uint16_t>(wrote);
  return 0;
}

Status Win32Dos::Delete(std::string_view path) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  if (!r.device.empty()) return Fail(kAccessDenied);
  if (!r.exists) return Fail(kFileNotFound);
  DWORD attributes = Attributes(r.host);
  if (IsFolder(attributes) || (attributes & FILE_ATTRIBUTE_READONLY)) return Fail(kAccessDenied);
  if (!DeleteFileW(Wide(r.host).c_str())) return WinError(GetLastError(), false, true);
  names_.Deleted(r);
  return 0;
}

Status Win32Dos::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (origin > 2) return Fail(kInvalidFunction);
  if (h->device) {
    position = 0;
    return 0;
  }
  LARGE_INTEGER move, at;
  move.QuadPart = offset;
  DWORD how = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(h->host, move, &at, how)) return WinError(GetLastError(), false, false);
  position = static_cast<std::uint32_t>(at.QuadPart);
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
// anything else is taken as a read that may wait.
Status Win32Dos::GetInputStatus(std::uint16_t handle, bool& ready) {
  ready = false;
  HANDLE host;
  if (handle <= 2) {
    host = Std(0);
  } else if (Handle* h = handles_.Find(handle)) {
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
  if (a.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  found.attributes = (a.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? kAttributeReadOnly : 0;
  found.size = a.nFileSizeLow;
  return true;
}

Status Win32Dos::FindFirst(std::string_view pattern, std::uint16_t, FindData& found) {
  HostEntry r;
  if (Status st = Resolve(pattern, r)) return st;
  std::vector<FindData> matches;
  if (Status st = names_.Matching(r, matches)) return Fail(st);
  return StartSearch(std::move(matches), found);
}

Status Win32Dos::FindNext(FindData& found) { return NextMatch(found); }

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

void Win32Dos::Exit(std::uint8_t status) { ExitProcess(status); }

}  // namespace dos
