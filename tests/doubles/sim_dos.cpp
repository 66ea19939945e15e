#include "tests/doubles/sim_dos.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dos/names.hpp"

namespace dos {

SimDos::SimDos() { root_.directory = true; }

// A name that a test gives for its fixture: one with no DOS form would lay
// the fixture out somewhere else, so it stops the test at once.
SimDos::Parsed SimDos::Fixture(const std::string& path) {
  Parsed p;
  if (Parse(path, p)) std::abort();
  return p;
}

void SimDos::AddDirectory(const std::string& path) {
  Parsed p = Fixture(path);
  Entry* e = &root_;
  for (const std::string& part : p.parts) {
    e = &e->children[part];
    e->directory = true;
  }
}

void SimDos::AddFile(const std::string& path, const std::string& data, std::uint8_t attributes) {
  Parsed p = Fixture(path);
  Entry* e = &root_;
  for (const std::string& part : p.parts) e = &e->children[part];
  e->directory = false;
  e->data = data;
  e->attributes = attributes;
}

void SimDos::SetCurrentDirectory(const std::string& path) { cwd_ = Fixture("\\" + path).parts; }

void SimDos::LockFile(const std::string& path) {
  if (Entry* e = Lookup(Fixture(path).parts)) e->locked = true;
}

std::optional<std::string> SimDos::FileData(const std::string& path) const {
  Parsed p;
  if (const_cast<SimDos*>(this)->Parse(path, p)) return std::nullopt;
  const Entry* e = Lookup(p.parts);
  if (!e || e->directory) return std::nullopt;
  return e->data;
}

bool SimDos::Exists(const std::string& path) const { return FileData(path).has_value(); }

Status SimDos::Parse(std::string_view path, Parsed& out) {
  path = AsciiZ(path);
  out = Parsed{};
  if (path.size() >= 2 && path[1] == ':') {
    out.drive = UpperAscii(path[0]);
    path.remove_prefix(2);
    if (drives_without_disk.count(out.drive)) return Critical(kNotReady, false, false);
    if (out.drive != 'C') return Fail(kPathNotFound);
  }
  if (path.empty() || !IsSeparator(path[0])) out.parts = cwd_;
  // Each component as DOS reads it, shortened to 8.3 by the rules that
  // every layer shares; one that has no such form names nothing.
  std::size_t up = 0;
  const std::vector<std::string> parts = WithoutDots(SplitPath(path), up);
  out.parts.resize(out.parts.size() > up ? out.parts.size() - up : 0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::optional<std::string> form = FullNameForm(parts[i]);
    if (!form) return Fail(i + 1 < parts.size() ? kPathNotFound : kFileNotFound);
    out.parts.push_back(*form);
  }
  if (!out.parts.empty()) IsDeviceName(out.parts.back(), &out.device);
  return 0;
}

const SimDos::Entry* SimDos::Lookup(const std::vector<std::string>& parts) const {
  const Entry* e = &root_;
  for (const std::string& part : parts) {
    if (!e->directory) return nullptr;
    auto it = e->children.find(part);
    if (it == e->children.end()) return nullptr;
    e = &it->second;
  }
  return e;
}

SimDos::Entry* SimDos::Lookup(const std::vector<std::string>& parts) {
  return const_cast<Entry*>(static_cast<const SimDos*>(this)->Lookup(parts));
}

SimDos::Entry* SimDos::Parent(const std::vector<std::string>& parts) {
  if (parts.empty()) return nullptr;
  Entry* dir = Lookup(std::vector<std::string>(parts.begin(), parts.end() - 1));
  return dir && dir->directory ? dir : nullptr;
}

Status SimDos::AddHandle(Handle&& h, std::uint16_t& handle) {
  std::optional<std::uint16_t> n = handles_.Add(std::move(h));
  if (!n) return Fail(kTooManyOpenFiles);
  handle = *n;
  return 0;
}

std::string SimDos::CommandTail() { return command_tail; }
std::uint32_t SimDos::MemorySize() { return memory; }
Version SimDos::GetVersion() { return version; }
bool SimDos::GetBreakCheck() { return break_check; }
void SimDos::SetBreakCheck(bool on) { break_check = on; }

Status SimDos::AllocateMemory(std::uint16_t, std::uint16_t& segment) {
  segment = 0x3000;
  return memory_error ? Fail(memory_error) : 0;
}
Status SimDos::FreeMemory(std::uint16_t) { return memory_error ? Fail(memory_error) : 0; }

int SimDos::Count(std::string_view name) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

bool SimDos::TouchedFiles() const {
  return std::any_of(calls.begin(), calls.end(), [](const Call& c) { return c.name != "console"; });
}

void SimDos::ConsoleOutput(std::string_view bytes) {
  if (!output_is_console && output_info == kInfoDriveC && free_space) {  // a console file on C:
    bytes = bytes.substr(0, std::min(bytes.size(), *free_space));
    *free_space -= bytes.size();
  }
  calls.push_back({"console", 1, std::string(bytes)});
  console.append(bytes);
}
void SimDos::Idle(std::uint32_t) { ++idles; }
void SimDos::FlushAndReadKey() { ++keys_read; }

void SimDos::ResetDisk() {
  ++disk_resets;
  if (write_protected) Critical(kWriteProtected, false, true);
}

std::uint8_t SimDos::CurrentDrive() { return 2; }

Status SimDos::GetCurrentDirectory(std::uint8_t drive, std::string& path) {
  if (drive != 0 && drive != 3) return Fail(kInvalidDrive);
  path.clear();
  for (const std::string& part : cwd_) path += (path.empty() ? "" : "\\") + part;
  return 0;
}

Status SimDos::Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
  calls.push_back({"open", 0, std::string(path)});
  Parsed p;
  if (Status st = Parse(path, p)) return st;
  Handle h;
  if (Status st = CheckOpenMode(mode, h.access)) return st;
  if (!p.device.empty()) {
    if (!Parent(p.parts)) return Fail(kPathNotFound);
    if (p.device != "NUL" && p.device != "CON") return Critical(kNotReady, true, h.access != kAccessRead);
    h.device = p.device;
    h.info = kInfoDevice | (p.device == "NUL" ? kInfoNul : kInfoConsoleIn | kInfoConsoleOut);
    return AddHandle(std::move(h), handle);
  }
  if (p.parts.empty() || IsWild(p.parts.back())) return Fail(kFileNotFound);
  if (!Parent(p.parts)) return Fail(kPathNotFound);
  Entry* e = Lookup(p.parts);
  if (!e) return Fail(kFileNotFound);
  if (e->directory) return Fail(kAccessDenied);
  if (e->locked) return Fail(kAccessDenied, kSharingViolation);
  if (h.access != kAccessRead && (e->attributes & kAttributeReadOnly)) return Fail(kAccessDenied);
  h.path = p.parts;
  h.info = kInfoDriveC;
  return AddHandle(std::move(h), handle);
}

Status SimDos::Create(std::string_view path, std::uint16_t attributes, std::uint16_t& handle) {
  calls.push_back({"create", 0, std::string(path)});
  Parsed p;
  if (Status st = Parse(path, p)) return st;
  if (!p.device.empty()) return Open(path, 1, handle);
  if (p.parts.empty() || IsWild(p.parts.back())) return Fail(kPathNotFound);
  Entry* dir = Parent(p.parts);
  if (!dir) return Fail(kPathNotFound);
  if (write_protected) return Critical(kWriteProtected, false, true);
  auto it = dir->children.find(p.parts.back());
  if (it != dir->children.end() && (it->second.directory || (it->second.attributes & kAttributeReadOnly)))
    return Fail(kAccessDenied);
  Entry& e = dir->children[p.parts.back()];
  e = Entry{};
  e.attributes = static_cast<std::uint8_t>(attributes);
  Handle h;
  h.path = p.parts;
  h.access = kAccessReadWrite;
  h.info = kInfoDriveC;
  return AddHandle(std::move(h), handle);
}

Status SimDos::Close(std::uint16_t handle) {
  calls.push_back({"close", handle, {}});
  if (!handles_.Find(handle)) return Fail(kInvalidHandle);
  handles_.Remove(handle);
  return 0;
}

Status SimDos::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  calls.push_back({"read", handle, {}});
  done = 0;
  if (handle == 0) {  // standard input: the keyboard
    std::size_t n = std::min<std::size_t>(count, keyboard.size() - keyboard_pos_);
    std::memcpy(buffer, keyboard.data() + keyboard_pos_, n);
    keyboard_pos_ += n;
    done = static_cast<std::uint16_t>(n);
    return 0;
  }
  Handle* found = handles_.Find(handle);
  if (!found) return Fail(kInvalidHandle);
  Handle& h = *found;
  if (h.access == kAccessWrite) return Fail(kAccessDenied);
  if (h.device == "CON") return Read(0, buffer, count, done);
  if (!h.device.empty()) return 0;
  Entry* e = Lookup(h.path);
  if (!e) return Fail(kAccessDenied);
  std::size_t n = h.pos < e->data.size() ? std::min<std::size_t>(count, e->data.size() - h.pos) : 0;
  std::memcpy(buffer, e->data.data() + h.pos, n);
  h.pos += n;
  done = static_cast<std::uint16_t>(n);
  calls.back().bytes.assign(static_cast<const char*>(buffer), n);
  return 0;
}

Status SimDos::Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  calls.push_back({count == 0 ? "cut" : "write", handle, std::string(static_cast<const char*>(buffer), count)});
  done = 0;
  Handle* found = handles_.Find(handle);
  if (!found) return Fail(kInvalidHandle);
  Handle& h = *found;
  if (h.access == kAccessRead) return Fail(kAccessDenied);
  if (h.device == "CON") {
    ConsoleOutput(std::string_view(static_cast<const char*>(buffer), count));
    done = count;
    return 0;
  }
  if (!h.device.empty()) {
    done = count;
    return 0;
  }
  if (write_protected) return Critical(kWriteProtected, false, true);
  Entry* e = Lookup(h.path);
  if (!e) return Fail(kAccessDenied);
  if (count == 0) {  // a write of nothing cuts the file here
    e->data.resize(h.pos);
    return 0;
  }
  std::size_t n = count;
  bool faulty = write_fault_at && h.pos + n > *write_fault_at;
  if (faulty) n = h.pos < *write_fault_at ? *write_fault_at - h.pos : 0;
  const std::size_t allowed = n;
  std::size_t end = h.pos + n;
  if (free_space && end > e->data.size()) {
    std::size_t growth = std::min(end - e->data.size(), *free_space);
    end = e->data.size() + growth;
    n = end > h.pos ? end - h.pos : 0;
    *free_space -= growth;
  }
  if (e->data.size() < h.pos + n) e->data.resize(h.pos + n);
  std::memcpy(e->data.data() + h.pos, buffer, n);
  h.pos += n;
  done = static_cast<std::uint16_t>(n);
  calls.back().bytes.resize(n);  // what reached the file
  if (faulty && done == allowed)
    return write_fault_critical ? Critical(kGeneralFailure, false, true) : Fail(kAccessDenied);
  return 0;
}

Status SimDos::Delete(std::string_view path) {
  calls.push_back({"delete", 0, std::string(path)});
  Parsed p;
  if (Status st = Parse(path, p)) return st;
  if (!p.device.empty()) return Fail(kAccessDenied);
  Entry* dir = Parent(p.parts);
  if (!dir) return Fail(kPathNotFound);
  auto it = dir->children.find(p.parts.back());
  if (it == dir->children.end()) return Fail(kFileNotFound);
  if (it->second.directory || (it->second.attributes & kAttributeReadOnly)) return Fail(kAccessDenied);
  if (it->second.locked) return Fail(kAccessDenied, kSharingViolation);
  if (write_protected) return Critical(kWriteProtected, false, true);
  dir->children.erase(it);
  return 0;
}

Status SimDos::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
  calls.push_back({"seek", handle, {}});
  Handle* found = handles_.Find(handle);
  if (!found) return Fail(kInvalidHandle);
  Handle& h = *found;
  Entry* e = h.device.empty() ? Lookup(h.path) : nullptr;
  std::uint32_t at = 0;
  if (Status bad = SeekTarget(origin, offset, h.pos, e ? e->data.size() : 0, at)) return bad;
  h.pos = at;
  position = at;
  return 0;
}

Status SimDos::GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  if (handle <= 1) {
    bool console_handle = handle == 0 ? input_is_console : output_is_console;
    info = console_handle ? std::uint16_t{kInfoDevice | kInfoConsoleIn | kInfoConsoleOut}
           : handle == 0  ? std::uint16_t{kInfoDriveC}
                          : output_info;
    return 0;
  }
  calls.push_back({"info", handle, {}});
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  info = h->info;
  return 0;
}

Status SimDos::GetInputStatus(std::uint16_t handle, bool& ready) {
  calls.push_back({"status", handle, {}});
  ready = false;
  Handle* h = handle == 0 ? nullptr : handles_.Find(handle);
  if (handle == 0 || (h && h->device == "CON")) {
    ready = keyboard_pos_ < keyboard.size();
    return 0;
  }
  if (!h) return Fail(kInvalidHandle);
  if (Entry* e = h->device.empty() ? Lookup(h->path) : nullptr) ready = h->pos < e->data.size();
  return 0;
}

Status SimDos::SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  calls.push_back({"setinfo", handle, {}});
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (h->device.empty()) return Fail(kInvalidFunction);
  h->info = static_cast<std::uint16_t>((h->info & 0xFF00) | (info & 0xFF) | kInfoDevice);
  return 0;
}

Status SimDos::FindFirst(std::string_view pattern, std::uint16_t, FindData& found) {
  calls.push_back({"findfirst", 0, std::string(pattern)});
  Parsed p;
  if (Status st = Parse(pattern, p)) return st;
  Entry* dir = Parent(p.parts);
  if (!dir) return Fail(kPathNotFound);
  std::vector<FindData> matches;
  for (auto& [name, e] : dir->children)
    if (!e.directory && !(e.attributes & (kAttributeHidden | kAttributeSystem)) &&
        MatchesPattern(p.parts.back(), name)) {
      FindData f;
      f.name = name;
      f.attributes = e.attributes;
      f.size = static_cast<std::uint32_t>(e.data.size());
      matches.push_back(f);
    }
  if (matches.empty()) return Fail(kFileNotFound);
  return StartSearch(std::move(matches), found);
}

Status SimDos::FindNext(FindData& found) {
  calls.push_back({"findnext", 0, {}});
  return CommonDos::FindNext(found);
}

Status SimDos::TrueName(std::string_view path, std::string& canonical) {
  if (version.major < 3) return Fail(kInvalidFunction);
  Parsed p;
  if (Status st = Parse(path, p)) return st;
  if (!p.device.empty()) {
    canonical = p.device;
    return 0;
  }
  canonical = std::string{p.drive, ':'};
  for (const std::string& part : p.parts) canonical += "\\" + part;
  if (p.parts.empty()) canonical += "\\";
  return 0;
}

Status SimDos::FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) {
  if (!handles_.Find(handle)) return Fail(kInvalidHandle);
  bytes = free_space ? *free_space : std::uint64_t{1} << 40;
  return 0;
}

void SimDos::Exit(std::uint8_t status) { throw RunEnded{status}; }

}  // namespace dos
