// How DOS names reach the entries of a host file system, written once for
// the host layers. A component is found by the spelling that the user typed
// for it, else in any case, else by the alias its entry is shown under; a
// component that the full-name rules shortened from a long name typed
// reaches that long name alone. A new file takes the spelling typed for it,
// and a name that the run deleted keeps naming the entry it had, so that the
// file made next takes that entry's place and no other's.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dos/dos.hpp"
#include "dos/names.hpp"

namespace dos {

// What the lookup asks of the host. Paths are host paths.
class HostFiles {
 public:
  virtual ~HostFiles() = default;
  // The entries of a directory in byte order, . and .. left out. One that
  // may not be read lists nothing; a lack of handles or memory is that DOS
  // error, its extended error set.
  virtual Status List(const std::string& dir, std::vector<std::string>& names) = 0;
  // Whether the directory holds an entry of this name, as the host matches
  // names (the host's own short names do not count).
  virtual bool Has(const std::string& dir, const std::string& name) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  virtual std::string Join(const std::string& dir, const std::string& name) = 0;
  virtual std::string Parent(const std::string& dir) = 0;  // the root is its own parent
  // A find's view of an entry, when it is an ordinary file: never a
  // directory or a device. The name is left to the caller.
  virtual bool Describe(const std::string& path, FindData& found) = 0;
};

// What a DOS path names on the host.
struct HostEntry {
  std::string host;    // host path of the entry, or of the entry to create
  std::string dir;     // host directory that holds it
  std::string entry;   // its host name in that directory
  std::string name;    // the last DOS component as given
  std::string device;  // DOS device name, if it names one
  bool exists = false;
};

class HostNames {
 public:
  // `ignores_case`: the host matches names in any case, as Windows does.
  // The command-line words are where the typed spellings come from.
  HostNames(HostFiles& files, bool ignores_case, int argc, char** argv);

  // The entry that DOS components name below a host directory. Fails as DOS
  // does: a missing directory on the way is kPathNotFound, no name at all
  // kFileNotFound, . or .. as the last component kAccessDenied.
  Status Resolve(std::string dir, const std::vector<std::string>& parts, HostEntry& out);
  // The ordinary files that a find of a resolved name matches, under their
  // DOS names. A name without wildcards matches the one entry that an open
  // of it reaches, under the name asked, so that deleting what it found
  // removes that file and no other. A device matches nothing (kNoMoreFiles);
  // no match is kFileNotFound.
  Status Matching(const HostEntry& pattern, std::vector<FindData>& found);
  // The DOS name that an entry is shown under.
  std::string DosNameIn(const std::string& dir, const std::string& host_name);
  // The entry was deleted by the run.
  void Deleted(const HostEntry& entry);

 private:
  Status InAnyCase(const std::string& dir, const std::string& name, std::string& entry);
  Status LookUp(const std::string& dir, const std::string& component, std::string& entry);
  std::vector<std::string> DosNames(const std::string& dir, const std::vector<std::string>& names);
  std::string Key(const std::string& path) const { return ignores_case_ ? UpperAscii(path) : path; }

  HostFiles& files_;
  bool ignores_case_;
  int argc_;
  char** argv_;
  std::vector<std::string> typed_;                     // made when first asked
  std::map<std::string, DirectoryNames> directories_;  // by directory
  std::map<std::string, std::string> deleted_;         // by directory and upper-cased name, the entry it had
};

}  // namespace dos
