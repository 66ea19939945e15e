/*
 * Keeps a tree of directories and files in memory and serves as the host under the shared logic of
 * HostLayer. Two tables stand between a DOS call and the data: handles_ gives a DOS handle its
 * access and position, and open_ leads from its host handle to the Node. Held directories go
 * through dirs_ in the same way. The tables share ownership of nodes with the tree, so a removed
 * or replaced file keeps its bytes for whoever still has it open.
 */
#include "tests/doubles/memory_host.hpp"

#include <cstdlib>
#include <utility>

#include "dos/names.hpp"

namespace dos {

namespace {
constexpr std::uint64_t kDevice = 1;  // the one file system's number
// RemoveAt and HeldByRun compare identities, not names: a file put back under an old name gets
// another inode and counts as a different file.
Identity IdOf(const MemoryHost::Node& node) { return {kDevice, node.inode}; }

EntryStatus StatusOf(const MemoryHost::Node& node) {
  EntryStatus s;
  s.kind = node.directory ? EntryStatus::Directory : EntryStatus::File;
  s.id = IdOf(node);
  s.read_only = !node.directory && node.read_only;
  return s;
}

// A host path from the root, at its slashes.
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // The added slash ends the last part. Empty parts are skipped, so "/work//a.txt" gives "work"
  // and "a.txt", and "/" gives none.
  for (char c : path + "/") {
    if (c != '/') {
      part.push_back(c);
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}
}  // namespace

MemoryHost::MemoryHost() : HostLayer(false), root_(Make(true)) {
  root_->links = 1;
  PutDirectory("work");
}

// Done here, while dirs_ still exists and virtual calls still reach this class; by the time a base
// destructor runs, neither holds.
MemoryHost::~MemoryHost() { names_.CloseAll(); }

std::shared_ptr<MemoryHost::Node> MemoryHost::Make(bool directory) {
  auto node = std::make_shared<Node>();
  node->directory = directory;
  node->inode = next_inode_++;
  return node;
}

// Walks all parts but the last and hands that one back in leaf, whether or not it exists. For
// "work/sub/a.txt" it returns the node of sub and leaf "a.txt". Null means that the path has no
// parts, or that a part on the way is missing or not a directory.
std::shared_ptr<MemoryHost::Node> MemoryHost::Parent(const std::string& path, std::string& leaf) {
  std::vector<std::string> parts = PartsOf(path);
  if (parts.empty()) return nullptr;
  leaf = parts.back();
  parts.pop_back();
  std::shared_ptr<Node> at = root_;
  for (const std::string& p : parts) {
    auto it = at->entries.find(p);
    if (it == at->entries.end() || !it->second->directory) return nullptr;
    at = it->second;
  }
  return at;
}

std::shared_ptr<MemoryHost::Node> MemoryHost::Lookup(const std::string& path) {
  std::string leaf;
  std::shared_ptr<Node> parent = Parent(path, leaf);
  // Parent returns null both for the root itself and for a broken path; only the root has no
  // parts.
  if (!parent) return PartsOf(path).empty() ? root_ : nullptr;
  auto it = parent->entries.find(leaf);
  return it == parent->entries.end() ? nullptr : it->second;
}

// A new entry of its own identity, in place of any of that name.
void MemoryHost::PutFile(const std::string& path, const std::string& bytes, bool read_only) {
  std::string leaf;
  std::shared_ptr<Node> parent = Parent(path, leaf);
  if (!parent) return;
  Remove(path);
  std::shared_ptr<Node> node = Make(false);
  node->bytes = bytes;
  node->read_only = read_only;
  node->links = 1;
  parent->entries[leaf] = node;
}

void MemoryHost::PutDirectory(const std::string& path) {
  std::string leaf;
  std::shared_ptr<Node> parent = Parent(path, leaf);
  if (!parent || parent->entries.count(leaf)) return;
  std::shared_ptr<Node> node = Make(true);
  node->links = 1;
  parent->entries[leaf] = node;
}

bool MemoryHost::Remove(const std::string& path) {
  std::string leaf;
  std::shared_ptr<Node> parent = Parent(path, leaf);
  auto it = parent ? parent->entries.find(leaf) : decltype(parent->entries.end()){};
  if (!parent || it == parent->entries.end()) return false;
  it->second->links = 0;
  parent->entries.erase(it);
  return true;
}

// As rename(2): a file moves over any file of the new name.
bool MemoryHost::Rename(const std::string& from, const std::string& to) {
  std::string leaf_from, leaf_to;
  std::shared_ptr<Node> source = Parent(from, leaf_from), target = Parent(to, leaf_to);
  if (!source || !target || !source->entries.count(leaf_from)) return false;
  std::shared_ptr<Node> node = source->entries[leaf_from];
  // Nodes have no pointer to their parent, so each step searches the tree from the root for the
  // directory that holds up. Moving work to work/sub/x starts at sub, climbs to work, finds the
  // node being moved and refuses. Nothing holds the root, which ends the climb.
  for (Node* up = target.get(); node->directory && up;) {  // never into itself
    if (up == node.get()) return false;
    Node* next = nullptr;
    std::vector<Node*> todo{root_.get()};
    while (!todo.empty() && !next) {
      Node* d = todo.back();
      todo.pop_back();
      for (auto& [name, child] : d->entries)
        if (child.get() == up)
          next = d;
        else if (child->directory)
          todo.push_back(child.get());
    }
    up = next;
  }
  if (auto it = target->entries.find(leaf_to); it != target->entries.end()) {
    // Checked before anything changes, so a refused rename leaves both names in place.
    if (it->second->directory != node->directory || it->second == node) return false;
    it->second->links = 0;
  }
  source->entries.erase(leaf_from);
  target->entries[leaf_to] = node;
  return true;
}

MemoryHost::Node* MemoryHost::NodeOf(const HostDir& dir) {
  auto it = dirs_.find(dir.handle);
  return it == dirs_.end() ? nullptr : it->second.get();
}

MemoryHost::Node* MemoryHost::Held(HostHandle h) {
  auto it = open_.find(h);
  return it == open_.end() ? nullptr : it->second.node.get();
}

// The tree holds no symbolic links: no directory is reached through one.
Status MemoryHost::OpenDirectoryAt(const HostDir* parent, const std::string& name, bool, HostDir& dir) {
  std::shared_ptr<Node> node;
  if (!parent) {
    if (name == "/") node = root_;
  } else if (Node* p = NodeOf(*parent)) {
    auto it = p->entries.find(name);
    if (it != p->entries.end() && it->second->directory) node = it->second;
  }
  if (!node) return Fail(kPathNotFound);
  // dirs_ shares ownership, so the directory can be used through this handle even after its entry
  // is removed or renamed.
  dir.handle = next_dir_++;
  dirs_[dir.handle] = node;
  dir.at.clear();
  dir.id = IdOf(*node);
  dir.large = false;
  dir.link = false;
  dir.path = parent ? Join(parent->path, name) : name;
  return 0;
}

void MemoryHost::CloseDirectory(HostDir& dir) {
  dirs_.erase(dir.handle);
  dir.handle = -1;
}

Status MemoryHost::ListAt(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>&, bool& whole) {
  names.clear();
  // whole stays false on both early returns; a directory that is not held gives an empty,
  // incomplete list with status 0.
  whole = false;
  if (fail_listings_) return Fail(kTooManyOpenFiles);
  Node* node = NodeOf(dir);
  if (!node) return 0;
  for (const auto& [name, child] : node->entries) names.push_back(name);
  whole = true;
  return 0;
}

bool MemoryHost::HasAt(const HostDir& dir, const std::string& name) {
  Node* node = NodeOf(dir);
  return node && node->entries.count(name);
}

bool MemoryHost::Describe(const HostDir& dir, const std::string& name, FindData& found) {
  Node* node = NodeOf(dir);
  auto it = node ? node->entries.find(name) : decltype(node->entries.end()){};
  if (!node || it == node->entries.end() || it->second->directory) return false;
  found.attributes = it->second->read_only ? kAttributeReadOnly : 0;
  found.size = static_cast<std::uint32_t>(it->second->bytes.size());
  return true;
}

// The working directory and its parents, held from the start, each one
// the entry of its parent that it was then.
Status MemoryHost::Current(HostNames::Dir*& dir) {
  // After a success cwd_ is kept, and later changes to the tree do not replace it. After a failure
  // it is still null, so the next call tries again.
  if (!cwd_) {
    HostNames::Dir* at = nullptr;
    if (Status st = names_.Root("/", at)) return st;
    HostDir work;
    if (Status st = OpenDirectoryAt(&HostNames::HostOf(at), "work", false, work)) return st;
    cwd_ = names_.Adopt(at, "work", work);
    names_.SetCurrent(cwd_);
  }
  dir = cwd_;
  return 0;
}

Status MemoryHost::GetCurrentDirectory(std::uint8_t drive, std::string& path) {
  // DOS counts drives from 1 here, with 0 for the current one, so 3 is C:. CurrentDrive counts
  // from 0 and gives 2 for the same drive.
  if (drive != 0 && drive != 3) return Fail(kInvalidDrive);
  HostNames::Dir* here = nullptr;
  if (Current(here)) return Fail(kInvalidDrive);
  if (Status st = names_.DosPath(here, path)) return st == kPathNotFound ? Fail(kInvalidDrive) : Fail(st);
  return 0;
}

Status MemoryHost::Resolve(std::string_view path, HostEntry& out) {
  path = AsciiZ(path);
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return Fail(kPathNotFound);
    rest.remove_prefix(2);
  }
  HostNames::Dir* start = nullptr;
  if (Status st = Current(start)) return st;
  // With the drive cut off, "C:\a.txt" starts at the root and "C:a.txt" at the working directory.
  if (!rest.empty() && IsSeparator(rest[0]))
    if (Status st = names_.Root("/", start)) return st;
  if (Status st = names_.Resolve(start, path, SplitPath(rest), out)) return Fail(st);
  return 0;
}

bool MemoryHost::StatAt(const HostDir& dir, const std::string& entry, bool, EntryStatus& status) {
  Node* node = NodeOf(dir);
  auto it = node ? node->entries.find(entry) : decltype(node->entries.end()){};
  if (!node || it == node->entries.end()) return false;
  status = StatusOf(*it->second);
  return true;
}

HostResult MemoryHost::OpenAt(const HostDir& dir, const std::string& entry, const OpenHow& how, HostHandle& out) {
  Node* parent = NodeOf(dir);
  if (!parent) return {HostResult::Missing, kPathNotFound};
  auto it = parent->entries.find(entry);
  std::shared_ptr<Node> node;
  if (how.make == OpenHow::New) {
    if (it != parent->entries.end()) return {HostResult::Exists, kAccessDenied};
    node = Make(false);
    node->links = 1;
    parent->entries[entry] = node;
  } else {
    if (it == parent->entries.end()) return {HostResult::Missing, kFileNotFound};
    node = it->second;
    // Write access is checked only for OpenHow::Existing. Opening a directory or a read-only file
    // for reading gets a handle like any other.
    if (how.make == OpenHow::Existing && how.access != kAccessRead && (node->directory || node->read_only))
      return {HostResult::Denied, kAccessDenied};
  }
  out = next_open_++;
  open_[out] = Opened{node, 0};
  return {};
}

bool MemoryHost::IdentifyHandle(HostHandle h, EntryStatus& status, std::uint32_t& links) {
  Node* node = Held(h);
  if (!node) return false;
  status = StatusOf(*node);
  // Zero once the entry was removed or replaced, although the handle still works.
  links = node->links;
  return true;
}

// Locks of whole files, as a POSIX host's advisory ones.
Status MemoryHost::LockHandle(HostHandle h, std::uint8_t access, std::uint8_t sharing) {
  auto it = open_.find(h);
  if (it == open_.end()) return Fail(kInvalidHandle);
  Node& node = *it->second.node;
  const WholeLock lock = LockFor(access, sharing);
  const int how = lock == WholeLock::None ? 0 : lock == WholeLock::Shared ? 1 : 2;
  if (how == 0) return 0;
  // An exclusive lock bars every other lock; shared ones bar only an exclusive one. After two
  // shared locks an exclusive request fails until both handles are closed. A request that maps to
  // no lock has already succeeded above, even on a file locked exclusively.
  if (node.exclusive || (how == 2 && node.shared > 0)) return Fail(kAccessDenied, kSharingViolation);
  if (how == 1)
    ++node.shared;
  else
    node.exclusive = true;
  it->second.lock = how;
  return 0;
}

HostResult MemoryHost::TruncateHandle(HostHandle h) {
  Node* node = Held(h);
  if (!node) return {HostResult::Failed, kInvalidHandle};
  node->bytes.clear();
  return {};
}

HostResult MemoryHost::RemoveAt(const HostDir& dir, const std::string& entry, HostHandle, const Identity& expected) {
  Node* parent = NodeOf(dir);
  auto it = parent ? parent->entries.find(entry) : decltype(parent->entries.end()){};
  if (!parent || it == parent->entries.end()) return {HostResult::Missing, kFileNotFound};
  // The name now leads to another file than the one the caller identified, for instance after
  // PutFile replaced it; nothing is removed.
  if (IdOf(*it->second) != expected) return {HostResult::Exists, 0};
  it->second->links = 0;
  parent->entries.erase(it);
  return {};
}

void MemoryHost::CloseHandleOf(HostHandle h) {
  auto it = open_.find(h);
  if (it == open_.end()) return;
  // The lock must be undone before the erase, which destroys the record of it and perhaps the
  // node.
  if (it->second.lock == 1) --it->second.node->shared;
  if (it->second.lock == 2) it->second.node->exclusive = false;
  open_.erase(it);
}

bool MemoryHost::HeldByRun(const Identity& id) {
  for (std::uint16_t n = kFirstHandle; n <= kLastHandle; ++n)
    if (Handle* h = handles_.Find(n); h && !h->device && h->id == id) return true;
  return false;
}

Status MemoryHost::AddFile(HostHandle host, std::uint8_t access, EntryStatus::Kind kind, const Identity& id,
                           std::uint16_t& handle) {
  Handle h;
  h.host = host;
  h.access = access;
  h.id = id;
  h.device = kind == EntryStatus::Device;
  h.info = kInfoDriveC;
  std::optional<std::uint16_t> n = handles_.Add(std::move(h));
  // AddFile owns host from the moment it is called: with no free DOS handle it closes host itself,
  // which also releases its lock.
  if (!n) {
    CloseHandleOf(host);
    return Fail(kTooManyOpenFiles);
  }
  handle = *n;
  return 0;
}

Status MemoryHost::OpenDevice(const HostEntry& r, std::uint8_t access, std::uint16_t& handle) {
  Handle h;
  h.device = true;
  h.access = access;
  // Only NUL and CON open. Their handles keep host at kNoHandle, so Close has no host handle to
  // give back.
  if (r.device == "NUL")
    h.info = kInfoDevice | kInfoNul;
  else if (r.device == "CON")
    h.info = kInfoDevice | kInfoConsoleIn | kInfoConsoleOut;
  else
    return Critical(kNotReady, true, access != 0);  // nothing behind the others
  std::optional<std::uint16_t> n = handles_.Add(std::move(h));
  if (!n) return Fail(kTooManyOpenFiles);
  handle = *n;
  return 0;
}

Status MemoryHost::Close(std::uint16_t handle) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (h->host != kNoHandle) CloseHandleOf(h->host);
  handles_.Remove(handle);
  return 0;
}

Status MemoryHost::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Handle* h = handles_.Find(handle);
  // Handles 0 to 2 work without an entry in handles_; reading them gives end of file.
  if (!h) return handle <= 2 ? 0 : Fail(kInvalidHandle);
  if (h->access == kAccessWrite) return Fail(kAccessDenied);
  Node* node = Held(h->host);
  // A position at or past the end must leave here, or the subtraction below would wrap around.
  // With 10 bytes, position 8 and count 5, done becomes 2.
  if (h->device || !node || h->pos >= node->bytes.size()) return 0;
  done = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, node->bytes.size() - h->pos));
  node->bytes.copy(static_cast<char*>(buffer), done, h->pos);
  h->pos += done;
  return 0;
}

Status MemoryHost::Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Handle* h = handles_.Find(handle);
  if (!h) {
    if (handle != 1 && handle != 2) return Fail(kInvalidHandle);
    console_.append(static_cast<const char*>(buffer), count);
    done = count;
    return 0;
  }
  if (h->access == kAccessRead) return Fail(kAccessDenied);
  if (h->device) {
    done = count;
    return 0;
  }
  Node* node = Held(h->host);
  if (!node) return Fail(kInvalidHandle);
  if (count == 0) {
    // If the position lies past the end, resize makes the file longer instead, with zero bytes.
    node->bytes.resize(h->pos);  // a write of nothing cuts the file here
    return 0;
  }
  count = WithinReach(h->pos, count);
  // After a seek past the end the gap is filled with zeros: size 4, position 10 and count 3 give
  // 13 bytes, with zeros at offsets 4 to 9. Without the resize, replace would throw for a position
  // beyond the size.
  if (node->bytes.size() < h->pos + count) node->bytes.resize(h->pos + count);
  node->bytes.replace(h->pos, count, static_cast<const char*>(buffer), count);
  h->pos += count;
  done = count;
  return 0;
}

Status MemoryHost::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
  Handle* h = handles_.Find(handle);
  if (!h) return Fail(kInvalidHandle);
  if (origin > kSeekFromEnd) return Fail(kInvalidFunction);
  if (h->device) {
    position = 0;
    return 0;
  }
  Node* node = Held(h->host);
  std::uint32_t target = 0;
  // On failure neither position nor the handle's own position has changed.
  if (Status bad = SeekTarget(origin, offset, h->pos, node ? node->bytes.size() : 0, target)) return bad;
  position = target;
  h->pos = target;
  return 0;
}

Status MemoryHost::GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  if (Handle* h = handles_.Find(handle)) {
    info = h->info;
    return 0;
  }
  if (handle > 2) return Fail(kInvalidHandle);
  info = kInfoDevice | kInfoConsoleIn | kInfoConsoleOut;
  return 0;
}

Status MemoryHost::SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  return SetDeviceBits(handles_.Find(handle), info);
}

Status MemoryHost::GetInputStatus(std::uint16_t handle, bool& ready) {
  ready = false;
  Handle* h = handles_.Find(handle);
  // Only handle 0 has an answer without an entry, and it is never ready.
  if (!h) return handle == 0 ? 0 : Fail(kInvalidHandle);
  Node* node = Held(h->host);
  ready = !h->device && node && h->access != kAccessWrite && h->pos < node->bytes.size();
  return 0;
}

Status MemoryHost::TrueName(std::string_view path, std::string& canonical) {
  HostEntry r;
  if (Status st = Resolve(path, r)) return st;
  EntryStatus s;
  // An existing entry is named by its inode, so different spellings that resolve to it give the
  // same string, such as C:\?\5 for inode 5. A name that does not exist falls back to r.host.
  if (!r.device.empty())
    canonical = r.device;
  else if (r.exists && StatAt(HostNames::HostOf(r.dir), r.entry, true, s))
    canonical = "C:\\?\\" + std::to_string(s.id.inode);
  else
    canonical = r.host;
  return 0;
}

Status MemoryHost::FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) {
  Handle* h = handles_.Find(handle);
  if (!h || h->device) return Fail(kInvalidFunction);
  bytes = std::uint64_t{1} << 30;
  return 0;
}

// _Exit ends the process without running destructors or atexit handlers.
void MemoryHost::Exit(std::uint8_t status) { std::_Exit(status); }

}  // namespace dos
