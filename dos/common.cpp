#include "dos/common.hpp"

#include <algorithm>

namespace dos {

Status CommonDos::Fail(Status code, Status extended) {
  extended_ = extended ? extended : code;
  return code;
}

Status CommonDos::CheckOpenMode(std::uint8_t mode, std::uint8_t& access) {
  access = mode & kAccessBits;
  if (access > kAccessReadWrite || (mode & kSharingBits) > kShareDenyNone) return Fail(kInvalidAccess);
  return 0;
}

Status CommonDos::SeekTarget(std::uint8_t origin, std::int32_t offset, std::uint64_t current, std::uint64_t size,
                             std::uint32_t& target) {
  if (origin > kSeekFromEnd) return Fail(kInvalidFunction);
  std::int64_t at = origin == kSeekFromStart     ? static_cast<std::int64_t>(static_cast<std::uint32_t>(offset))
                    : origin == kSeekFromCurrent ? static_cast<std::int64_t>(current) + offset
                                                 : static_cast<std::int64_t>(size) + offset;
  if (at < 0) return Fail(kInvalidFunction);
  if (at > static_cast<std::int64_t>(UINT32_MAX)) return Fail(kAccessDenied);
  target = static_cast<std::uint32_t>(at);
  return 0;
}

void CallCriticalHandler(Vector vector, std::uint8_t code, bool device, bool writing) {
  auto handler = reinterpret_cast<CriticalHandler>(vector);
  if (!handler) return;
  CriticalError e;
  e.ah = static_cast<std::uint8_t>((device ? kAhCharacter : 0) | (writing ? kAhWriting : 0));
  e.code = code;
  e.attributes = device ? kAttributesCharacter : 0;
  handler(e);
}

Status CommonDos::Critical(std::uint8_t code, bool device, bool writing, Status extended) {
  extended_ = extended ? extended : static_cast<Status>(kFirstCriticalError + code);
  CallCriticalHandler(vectors_[kCriticalVector], code, device, writing);
  return kFailOnInt24;
}

Status CommonDos::HostFailure(const HostFault& f, bool device, bool writing) {
  if (f.kind == HostFault::Critical) {
    std::uint8_t code = static_cast<std::uint8_t>(device ? f.device_code : f.code);
    if (device && code == kWriteFault && !writing) code = kReadFault;
    return Critical(code, device, writing);
  }
  if (f.kind == HostFault::Short) return Fail(kAccessDenied);
  return Fail(f.code, f.extended);
}

Status CommonDos::StartSearch(std::vector<FindData> matches, FindData& found) {
  std::uint64_t id = next_search_++;
  std::reverse(matches.begin(), matches.end());
  searches_[id] = std::move(matches);
  found.state[0] = id;
  return CommonDos::FindNext(found);  // the first match is no 4Fh call of the layer
}

Status CommonDos::FindNext(FindData& found) {
  auto it = searches_.find(found.state[0]);
  if (it == searches_.end() || it->second.empty()) {
    if (it != searches_.end()) searches_.erase(it);
    return Fail(kNoMoreFiles);
  }
  std::uint64_t id = found.state[0];
  found = it->second.back();
  found.state[0] = id;
  it->second.pop_back();
  return 0;
}

}  // namespace dos
