#include "tests/doubles/faulty_dos.hpp"

#include <cstdlib>

#include "dos/common.hpp"
#include "dos/names.hpp"

namespace dos {

namespace {
constexpr const char* kNames[] = {"open", "create", "close", "read", "write", "delete", "seek", "info", "find", "cwd"};

bool NamesDevice(std::string_view path) {
  path = AsciiZ(path);
  std::size_t cut = path.find_last_of("\\/:");
  return IsDeviceName(cut == std::string_view::npos ? path : path.substr(cut + 1));
}
}  // namespace

bool FaultyDos::Due(Call call) {
  if (!plan_.only.empty() && plan_.only != kNames[call]) return false;
  ++count_;
  if (count_ != plan_.at && !(plan_.persistent && count_ > plan_.at)) return false;
  if (injected_count_++ == 0) first_fault_ = FaultPoint{kNames[call], at_, at_count_, read_, written_};
  return true;
}

std::optional<Status> FaultyDos::Inject(Call call, bool device, bool writing, bool held) {
  static constexpr unsigned kCriticalCalls =
      1u << kOpen | 1u << kCreate | 1u << kClose | 1u << kRead | 1u << kWrite | 1u << kDelete | 1u << kFind;
  static constexpr unsigned kSharingCalls = 1u << kOpen | 1u << kCreate | 1u << kRead | 1u << kWrite | 1u << kDelete;
  unsigned calls = 0;
  switch (plan_.kind) {
    case FaultKind::FailingCall: calls = ~0u; break;
    case FaultKind::Critical: calls = kCriticalCalls; break;
    case FaultKind::Sharing: calls = kSharingCalls; break;
    default: return std::nullopt;
  }
  if (!(calls & (1u << call))) return std::nullopt;
  if (plan_.kind == FaultKind::Sharing && !held) return std::nullopt;
  if (!Due(call)) return std::nullopt;
  last_injected_ = true;
  switch (plan_.kind) {
    case FaultKind::FailingCall: extended_ = plan_.extended ? plan_.extended : plan_.error; return plan_.error;
    case FaultKind::Critical: {
      extended_ = plan_.extended ? plan_.extended : static_cast<Status>(kFirstCriticalError + plan_.critical);
      CallCriticalHandler(inner_.GetVector(kCriticalVector), plan_.critical, device, writing);
      return kFailOnInt24;
    }
    default: extended_ = call == kRead || call == kWrite ? kLockViolation : kSharingViolation; return kAccessDenied;
  }
}

std::optional<bool> FaultyDos::DeviceOf(std::uint16_t handle) const {
  auto it = open_.find(handle);
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

Status FaultyDos::GetCurrentDirectory(std::uint8_t drive, std::string& path) {
  At("");
  if (auto f = Inject(kCwd)) return *f;
  return Forward(inner_.GetCurrentDirectory(drive, path));
}

Status FaultyDos::Create(std::string_view path, std::uint16_t attributes, std::uint16_t& handle) {
  bool device = NamesDevice(path);
  At(std::string(path));
  if (auto f = Inject(kCreate, device, true)) return *f;
  Status st = Forward(inner_.Create(path, attributes, handle));
  if (st == 0) {
    open_[handle] = device;
    names_[handle] = std::string(path);
  }
  return st;
}

Status FaultyDos::Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
  bool device = NamesDevice(path);
  bool held = true;
  if (plan_.kind == FaultKind::Sharing && !device) {
    FindData f;
    held = inner_.FindFirst(path, 0, f) == 0;
  }
  At(std::string(path));
  if (auto f = Inject(kOpen, device, false, held)) return *f;
  Status st = Forward(inner_.Open(path, mode, handle));
  if (st == 0) {
    open_[handle] = device;
    names_[handle] = std::string(path);
  }
  return st;
}

Status FaultyDos::Close(std::uint16_t handle) {
  std::optional<bool> device = DeviceOf(handle);
  if (!device) return Forward(inner_.Close(handle));
  open_.erase(handle);
  AtHandle(handle);
  names_.erase(handle);
  // The handle is gone even when the close fails.
  Status st = inner_.Close(handle);
  if (auto f = Inject(kClose, *device, true)) return *f;
  return Forward(st);
}

Status FaultyDos::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  std::optional<bool> device = DeviceOf(handle);
  AtHandle(handle, count);
  if (device)
    if (auto f = Inject(kRead, *device, false)) return *f;
  Status st = Forward(inner_.Read(handle, buffer, count, done));
  if (device) read_[at_] += done;
  return st;
}

Status FaultyDos::Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  std::optional<bool> device = DeviceOf(handle);
  AtHandle(handle, count);
  Status st;
  if (device && plan_.kind == FaultKind::ShortWrite && !*device && count > 0 && Due(kWrite)) {
    st = Forward(inner_.Write(handle, buffer, static_cast<std::uint16_t>(count / 2), done));
  } else {
    if (device)
      if (auto f = Inject(kWrite, *device, true)) return *f;
    st = Forward(inner_.Write(handle, buffer, count, done));
  }
  if (device) written_[at_] += done;
  return st;
}

Status FaultyDos::Delete(std::string_view path) {
  At(std::string(path));
  if (auto f = Inject(kDelete)) return *f;
  return Forward(inner_.Delete(path));
}

Status FaultyDos::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
  AtHandle(handle);
  if (DeviceOf(handle))
    if (auto f = Inject(kSeek)) return *f;
  return Forward(inner_.Seek(handle, origin, offset, position));
}

Status FaultyDos::GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  AtHandle(handle);
  if (DeviceOf(handle))
    if (auto f = Inject(kInfo)) return *f;
  return Forward(inner_.GetDeviceInfo(handle, info));
}

Status FaultyDos::GetInputStatus(std::uint16_t handle, bool& ready) {
  AtHandle(handle);
  if (DeviceOf(handle))
    if (auto f = Inject(kInfo)) return *f;
  return Forward(inner_.GetInputStatus(handle, ready));
}

Status FaultyDos::SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  AtHandle(handle);
  if (DeviceOf(handle))
    if (auto f = Inject(kInfo)) return *f;
  return Forward(inner_.SetDeviceInfo(handle, info));
}

Status FaultyDos::FindFirst(std::string_view pattern, std::uint16_t attributes, FindData& found) {
  At(std::string(pattern));
  if (auto f = Inject(kFind)) return *f;
  return Forward(inner_.FindFirst(pattern, attributes, found));
}

Status FaultyDos::FindNext(FindData& found) {
  At("");
  if (auto f = Inject(kFind)) return *f;
  return Forward(inner_.FindNext(found));
}

void FaultyDos::Exit(std::uint8_t status) {
  if (exit_) exit_(status);
  inner_.Exit(status);
  std::abort();  // DOS's exit does not come back
}

Status FaultyDos::GetExtendedError() { return last_injected_ ? extended_ : inner_.GetExtendedError(); }

}  // namespace dos
