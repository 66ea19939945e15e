#include "dos/host_layer.hpp"

namespace dos {

WholeLock LockFor(std::uint8_t access, std::uint8_t sharing) {
  sharing &= kSharingBits;
  if (sharing == kShareDenyNone) return WholeLock::None;
  return access == kAccessRead && sharing != kShareDenyAll && sharing != kShareDenyRead ? WholeLock::Shared
                                                                                        : WholeLock::Exclusive;
}

// An entry is taken as the run first saw it: one that has changed since
// (made, removed, replaced, turned into a link) by another program is not
// used, as if that program held it.
Status HostLayer::Identified(const HostEntry& r, Seen& now, EntryStatus& self, EntryStatus& target) {
  now = Seen{};
  const HostDir& dir = HostNames::HostOf(r.dir);
  Between(HostCall::Stat);
  if (StatAt(dir, r.entry, false, self)) {
    now.exists = true;
    now.self = self.id;
    now.link = self.kind == EntryStatus::Link;
    if (!now.link) {
      target = self;
      now.target_exists = true;
      now.target = self.id;
    } else {
      Between(HostCall::Stat);
      if (StatAt(dir, r.entry, true, target)) {
        now.target_exists = true;
        now.target = target.id;
      }
    }
  }
  if (!names_.AsFirstSeen(r, now)) return Fail(kAccessDenied, kSharingViolation);
  return 0;
}

Status HostLayer::Checked(HostHandle h, const HostEntry& r, const Identity& expected, std::uint8_t access,
                          std::uint8_t sharing, EntryStatus& opened) {
  const bool reading = access == kAccessRead;
  std::uint32_t links = 0;
  Between(HostCall::Identify);
  if (!IdentifyHandle(h, opened, links)) return Fail(kAccessDenied, kSharingViolation);
  // A device that the host gives no identity of is taken as it comes: it
  // holds no file's bytes.
  if (opened.kind == EntryStatus::Device && opened.id == Identity{}) return 0;
  Between(HostCall::Lands);
  if (!Lands(h, r, reading) || opened.id != expected || opened.id == Identity{})
    return Fail(kAccessDenied, kSharingViolation);
  if (opened.kind != EntryStatus::File) return 0;
  if (!reading && HeldByRun(expected)) return Fail(kAccessDenied, kSharingViolation);
  Between(HostCall::Lock);
  if (Status st = LockHandle(h, access, sharing)) return st;
  // Deleted or replaced by another run while it was opened: not the file named.
  EntryStatus named;
  Between(HostCall::Stat);
  if (links == 0 || !StatAt(HostNames::HostOf(r.dir), r.entry, true, named) || named.id != opened.id)
    return Fail(kAccessDenied, kSharingViolation);
  return 0;
}

Status HostLayer::Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  std::uint8_t access = 0;
  if (Status st = CheckOpenMode(mode, access)) return st;
  if (!r.device.empty()) return OpenDevice(r, access, handle);
  if (r.ambiguous) return Fail(kFileNotFound);
  Seen now;
  EntryStatus self, target;
  if (Status failed = Identified(r, now, self, target)) return failed;
  if (!r.exists || !now.target_exists) return Fail(kFileNotFound);
  // A file is written under its own name alone: a link is followed for
  // reading only.
  if (now.link && access != kAccessRead) return Fail(kAccessDenied);
  if (target.kind == EntryStatus::Directory) return Fail(kAccessDenied);
  // The read-only attribute holds for every user, as on DOS.
  if (access != kAccessRead && target.kind == EntryStatus::File && target.read_only) return Fail(kAccessDenied);
  if (target.kind == EntryStatus::Fifo) return AddLater(r, access, now.target, handle);
  OpenHow how;
  how.access = access;
  how.sharing = mode;
  how.follow = access == kAccessRead;
  HostHandle h = kNoHandle;
  Between(HostCall::Open);
  HostResult opened = OpenAt(HostNames::HostOf(r.dir), r.entry, how, h);
  if (opened.outcome == HostResult::Link) return Fail(kAccessDenied, kSharingViolation);  // a link meanwhile
  if (opened.outcome != HostResult::Done)
    return HostError(opened.error, target.kind != EntryStatus::File, access != kAccessRead);
  EntryStatus is;
  if (Status checked = Checked(h, r, now.target, access, mode, is)) {
    CloseHandleOf(h);
    return checked;
  }
  return AddFile(h, access, is.kind, now.target, handle);
}

// A create never follows a link, never makes a file over one that the
// lookup did not see (a file that came or went since is refused), and cuts
// only once the file opened is checked: the entry the lookup saw, no file
// of another handle of the run, and locked for writing.
Status HostLayer::Create(std::string_view path, std::uint16_t, std::uint16_t& handle) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  if (!r.device.empty()) return OpenDevice(r, kAccessWrite, handle);
  if (r.ambiguous) return Fail(kAccessDenied);
  Seen now;
  EntryStatus self, target;
  if (Status st = Identified(r, now, self, target)) return st;
  if (r.exists != now.exists) return Fail(kAccessDenied, kSharingViolation);
  if (now.exists && (self.kind == EntryStatus::Link || self.kind == EntryStatus::Directory || self.read_only ||
                     self.hidden || self.system))
    return Fail(kAccessDenied);
  // DOS opens it for reading and writing; a file that the host lets this
  // user write but not read is opened for writing alone.
  OpenHow how;
  how.access = kAccessReadWrite;
  how.make = now.exists ? OpenHow::Existing : OpenHow::New;
  const HostDir& dir = HostNames::HostOf(r.dir);
  HostHandle h = kNoHandle;
  Between(HostCall::Open);
  HostResult opened = OpenAt(dir, r.entry, how, h);
  if (opened.outcome == HostResult::Denied) {
    how.access = kAccessWrite;
    Between(HostCall::Open);
    opened = OpenAt(dir, r.entry, how, h);
  }
  if (opened.outcome == HostResult::Exists || opened.outcome == HostResult::Link ||
      opened.outcome == HostResult::Missing)
    return Fail(kAccessDenied, kSharingViolation);  // came, went or turned into a link meanwhile
  if (opened.outcome != HostResult::Done) return HostError(opened.error, false, true);
  if (!now.exists) {
    // What was made is what the name names from now on.
    EntryStatus made;
    std::uint32_t links = 0;
    Between(HostCall::Identify);
    Seen seen;
    seen.exists = seen.target_exists = IdentifyHandle(h, made, links);
    seen.self = seen.target = made.id;
    names_.See(r, seen);
    names_.Created(r);
    now = seen;
  }
  EntryStatus is;
  Status checked = Checked(h, r, now.self, kAccessWrite, kShareCompatible, is);
  if (!checked && now.exists && is.kind == EntryStatus::File && how.make == OpenHow::Existing) {
    Between(HostCall::Truncate);
    if (HostResult cut = TruncateHandle(h); cut.outcome != HostResult::Done)
      checked = HostError(cut.error, false, true);
  }
  if (checked) {
    // A file that this create made, and that is not the entry the run
    // named (made in a directory that another program put in the held
    // one's place), is taken back.
    if (how.make == OpenHow::New) {
      Between(HostCall::Remove);
      RemoveAt(dir, r.entry, h, now.self);
    }
    CloseHandleOf(h);
    return checked;
  }
  return AddFile(h, how.access, is.kind, now.self, handle);
}

// The file is taken whole first: one that another program holds, with
// whatever sharing, is refused and kept. What is removed is the entry so
// taken, of the identity the run saw.
Status HostLayer::Delete(std::string_view path) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  if (!r.device.empty()) return Fail(kAccessDenied);
  if (r.ambiguous) return Fail(kFileNotFound);
  Seen now;
  EntryStatus self, target;
  if (Status st = Identified(r, now, self, target)) return st;
  if (!r.exists || !now.exists) return Fail(kFileNotFound);
  if (self.hidden || self.system) return Fail(kFileNotFound);  // DOS's delete does not find them
  if (self.kind == EntryStatus::Directory) return Fail(kAccessDenied);
  if (self.kind != EntryStatus::File) return Fail(kFileNotFound);
  if (self.read_only) return Fail(kAccessDenied);
  const HostDir& dir = HostNames::HostOf(r.dir);
  OpenHow how;
  how.access = kAccessWrite;
  how.sharing = kShareDenyAll;
  how.make = OpenHow::ToRemove;
  HostHandle h = kNoHandle;
  Between(HostCall::Open);
  HostResult opened = OpenAt(dir, r.entry, how, h);
  if (opened.outcome == HostResult::Link) return Fail(kAccessDenied, kSharingViolation);
  if (opened.outcome != HostResult::Done) return HostError(opened.error, false, true);
  // A file that cannot be opened at all (kNoHandle) is held by nobody.
  Status st = 0;
  if (h != kNoHandle) {
    EntryStatus is;
    std::uint32_t links = 0;
    Between(HostCall::Identify);
    if (!IdentifyHandle(h, is, links) || is.id != now.self || HeldByRun(now.self)) {
      st = Fail(kAccessDenied, kSharingViolation);
    } else {
      Between(HostCall::Lands);
      if (!Lands(h, r, false)) st = Fail(kAccessDenied, kSharingViolation);
    }
    if (!st) {
      Between(HostCall::Lock);
      st = LockHandle(h, kAccessWrite, kShareDenyAll);
    }
  }
  if (!st) {
    Between(HostCall::Remove);
    HostResult removed = RemoveAt(dir, r.entry, h, now.self);
    if (removed.outcome == HostResult::Exists)
      st = Fail(kAccessDenied, kSharingViolation);  // another entry now
    else if (removed.outcome != HostResult::Done)
      st = HostError(removed.error, false, true);
  }
  if (h != kNoHandle) CloseHandleOf(h);
  if (st) return st;
  names_.Deleted(r);
  return 0;
}

Status HostLayer::FindFirst(std::string_view pattern, std::uint16_t, FindData& found) {
  HostEntry r;
  if (Status st = Resolve(pattern, r)) return st;
  std::vector<FindData> matches;
  if (Status st = names_.Matching(r, matches)) return Fail(st);
  return StartSearch(std::move(matches), found);
}

}  // namespace dos
