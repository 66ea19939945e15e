#include "dos/host_names.hpp"

namespace dos {

HostNames::HostNames(HostFiles& files, bool ignores_case, int argc, char** argv)
    : files_(files), ignores_case_(ignores_case), argc_(argc), argv_(argv) {}

std::vector<std::string> HostNames::DosNames(const std::string& dir, const std::vector<std::string>& names) {
  return directories_[Key(dir)].DosNames(names);
}

// The entry of exactly this name, else of this name in another case (the
// first in byte order). An empty entry: none.
Status HostNames::InAnyCase(const std::string& dir, const std::string& name, std::string& entry) {
  entry.clear();
  if (files_.Has(dir, name)) {
    entry = name;
    return 0;
  }
  if (ignores_case_) return 0;
  std::vector<std::string> names;
  if (Status st = files_.List(dir, names)) return st;
  for (const std::string& n : names)
    if (SameIgnoringCase(n, name)) {
      entry = n;
      break;
    }
  return 0;
}

Status HostNames::LookUp(const std::string& dir, const std::string& component, std::string& entry) {
  entry.clear();
  if (typed_.empty()) typed_ = TypedComponents(argc_, argv_);
  Spellings typed = TypedFor(typed_, component);
  for (const std::string& name : typed.longer)
    if (Status st = InAnyCase(dir, name, entry); st || !entry.empty()) return st;
  if (!typed.longer.empty()) return 0;
  for (const std::string& name : typed.same)
    if (files_.Has(dir, name)) {
      entry = name;
      return 0;
    }
  if (Status st = InAnyCase(dir, component, entry); st || !entry.empty()) return st;
  std::vector<std::string> names;
  if (Status st = files_.List(dir, names)) return st;
  std::vector<std::string> dos_names = DosNames(dir, names);
  std::string wanted = UpperAscii(component);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!IsValid83(names[i]) && dos_names[i] == wanted) {
      entry = names[i];
      break;
    }
  return 0;
}

Status HostNames::Resolve(std::string dir, const std::vector<std::string>& parts, HostEntry& out) {
  if (parts.empty()) return kFileNotFound;
  std::string entry;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      dir = files_.Parent(dir);
      continue;
    }
    if (Status st = LookUp(dir, parts[i], entry)) return st;
    if (entry.empty() || !files_.IsDirectory(files_.Join(dir, entry))) return kPathNotFound;
    dir = files_.Join(dir, entry);
  }
  out = HostEntry{};
  out.dir = dir;
  out.name = parts.back();
  if (IsDeviceName(out.name, &out.device)) return 0;
  if (out.name == "." || out.name == "..") return kAccessDenied;
  if (auto it = deleted_.find(Key(files_.Join(dir, UpperAscii(out.name)))); it != deleted_.end()) {
    out.entry = it->second;
    out.exists = files_.Has(dir, out.entry);
  } else {
    if (Status st = LookUp(dir, out.name, out.entry)) return st;
    out.exists = !out.entry.empty();
    if (!out.exists) {
      Spellings typed = TypedFor(typed_, out.name);
      out.entry = !typed.longer.empty() ? typed.longer.front() : !typed.same.empty() ? typed.same.front() : out.name;
    }
  }
  out.host = files_.Join(dir, out.entry);
  return 0;
}

Status HostNames::Matching(const HostEntry& pattern, std::vector<FindData>& found) {
  found.clear();
  if (!pattern.device.empty()) return kNoMoreFiles;
  FindData f;
  if (!IsWild(pattern.name)) {
    f.name = UpperAscii(pattern.name);
    if (pattern.exists && files_.Describe(pattern.host, f)) found.push_back(f);
  } else {
    std::vector<std::string> names;
    if (Status st = files_.List(pattern.dir, names)) return st;
    std::vector<std::string> dos_names = DosNames(pattern.dir, names);
    for (std::size_t i = 0; i < names.size(); ++i) {
      f.name = dos_names[i];
      if (MatchesPattern(pattern.name, f.name) && files_.Describe(files_.Join(pattern.dir, names[i]), f))
        found.push_back(f);
    }
  }
  return found.empty() ? kFileNotFound : 0;
}

std::string HostNames::DosNameIn(const std::string& dir, const std::string& host_name) {
  if (IsValid83(host_name)) return UpperAscii(host_name);
  std::vector<std::string> names;
  files_.List(dir, names);
  std::vector<std::string> dos_names = DosNames(dir, names);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (Key(names[i]) == Key(host_name)) return dos_names[i];
  return UpperAscii(host_name);
}

void HostNames::Deleted(const HostEntry& entry) {
  deleted_[Key(files_.Join(entry.dir, UpperAscii(entry.name)))] = entry.entry;
}

}  // namespace dos
