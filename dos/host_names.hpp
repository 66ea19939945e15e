// How DOS names reach the entries of a host file system, written once for
// the host layers. Directories are held for the run as the walk opens them,
// each one once, and listed at most once each; a name reaches the host
// entry that the run identified for it, or nothing.
//
// In a directory, a component is found by its host spelling: a
// command-line word's as typed (the runtime passes words upper-cased), a
// component's own where it is in no DOS form, else the spelling the words
// give it there; with none, the component itself. Failing that spelling,
// the one entry alone that answers to it in another case or as an alias;
// two or more answer: none. A component that the full-name rules shortened
// from a long name typed reaches that long name alone. A name is
// identified when first resolved, and its DOS name reaches what it found
// from then on. A new file takes the spelling typed for it,
// and a name that the run deleted keeps naming the entry it had, so that
// the file made next takes that entry's place and no other's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.hpp"
#include "dos/names.hpp"

namespace dos {

// What the host knows a file by, whatever path reaches it.
struct Identity {
  std::uint64_t device = 0, inode = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// A directory that the run holds.
struct HostDir {
  std::string path;   // host path as the walk reached it
  int handle = -1;    // the host's handle that its entries are reached from, where the host has them
  std::string at;     // what stands before an entry's name to reach it from that handle
  Identity id;        // none (zeros) where the host gives none
  bool link = false;  // reached through a symbolic link: a way under the link's own name alone
  // Listing it costs more than looking up each case form of a name in it
  // (some thousands of entries).
  bool large = false;
};

// What the lookup asks of the host.
class HostFiles {
 public:
  virtual ~HostFiles() = default;
  // The directory that the entry `name` of `parent` is, opened to be held
  // for the run; with no parent, the root whose host path `name` is. An
  // entry that is no directory is kPathNotFound, and so is a link where
  // `through_link` is false: whether the entry is a link is the open's own
  // look, so that no other program turns it into one after a look.
  virtual Status OpenDirectory(const HostDir* parent, const std::string& name, bool through_link, HostDir& dir) = 0;
  // The entries of a directory in any order, . and .. left out, and each
  // one's short name of the host's file system where it has one (else
  // empty). One that may not be read lists nothing, and `whole` is false;
  // a lack of handles or memory is that DOS error, its extended error set.
  virtual Status List(const HostDir& dir, std::vector<std::string>& names, std::vector<std::string>& shorts,
                      bool& whole) = 0;
  // Whether the directory holds an entry of this name, as the host matches
  // names (the host's own short names do not count).
  virtual bool Has(const HostDir& dir, const std::string& name) = 0;
  // A find's view of an entry, when it is an ordinary file: never a
  // directory or a device. The name is left to the caller.
  virtual bool Describe(const HostDir& dir, const std::string& name, FindData& found) = 0;
  virtual void CloseDirectory(HostDir& dir) = 0;
  virtual std::string Join(const std::string& dir, const std::string& name) = 0;  // host paths
};

// What the run saw of an entry when it first identified it.
struct Seen {
  bool exists = false;
  bool link = false;           // a symbolic link: `target` is what it reached
  bool target_exists = false;  // the entry, or what the link reaches, is there
  Identity self, target;
  friend bool operator==(const Seen&, const Seen&) = default;
};

struct HostEntry;

class HostNames {
 public:
  struct Dir;

  // `ignores_case`: the host matches names in any case, as Windows does.
  HostNames(HostFiles& files, bool ignores_case);
  // A command-line word as the runtime passes it (upper-cased) and its
  // spelling as the word splitter took it from the tail typed: the typed
  // spellings of names come from these alone.
  void Spell(std::string_view word, std::string_view typed);
  ~HostNames();

  // A root of the host, held; and a directory below one by its host names.
  Status Root(const std::string& path, Dir*& root);
  Status Walk(Dir* from, const std::vector<std::string>& host_names, Dir*& dir);
  // A directory that the host layer opened itself, as the entry of a parent.
  Dir* Adopt(Dir* parent, const std::string& entry, const HostDir& host);
  // The run's current directory, that relative names and the typed words
  // start at; null until the host layer says.
  void SetCurrent(Dir* dir) { current_ = dir; }
  Dir* Current() const { return current_; }
  // The DOS path of a directory from its root (DATA\\DOCUME~1), each
  // component the name the directory is shown under; kPathNotFound when
  // one has none.
  Status DosPath(Dir* dir, std::string& path);

  // The entry that DOS components name below a directory. Fails as DOS
  // does: a missing or ambiguous directory on the way is kPathNotFound, no
  // name at all kFileNotFound, a name that the dots leave naming the
  // directory started in or one above it kAccessDenied. The dots are read
  // before any lookup, as DOS reads them.
  // `given` is the name as the DOS call got it (a command-line word, say).
  Status Resolve(Dir* start, std::string_view given, const std::vector<std::string>& parts, HostEntry& out);
  // The ordinary files that a find of a resolved name matches, under their
  // DOS names. A name without wildcards matches the one entry that an open
  // of it reaches, under the name asked, so that deleting what it found
  // removes that file and no other. A device matches nothing (kNoMoreFiles);
  // no match is kFileNotFound.
  Status Matching(const HostEntry& pattern, std::vector<FindData>& found);
  // The entry was made, or deleted, by the run: the listing follows.
  void Created(const HostEntry& entry);
  void Deleted(const HostEntry& entry);
  // What the run saw of the entry when it first identified it: null if it
  // has not yet.
  Seen* SeenOf(const HostEntry& entry);
  void See(const HostEntry& entry, const Seen& seen);
  // Whether what is seen of the entry now is what the run first saw of it;
  // the first look is what the run sees of it from then on.
  bool AsFirstSeen(const HostEntry& entry, const Seen& now);

  static const HostDir& HostOf(const Dir* dir);
  // Lets go of every directory held.
  void CloseAll();

 private:
  struct Listing;
  struct Found {
    std::string entry;
    bool exists = false;
    bool own = false;  // found by its own name, in some case, not as an alias
    bool ambiguous = false;
  };
  Listing& ListingOf(Dir* dir);
  Status Names(Dir* dir, const std::vector<std::string>*& names);
  // The directory an entry is, opened once; `through_link`: the entry's
  // own name was typed, and a link leads on.
  Status Child(Dir* parent, const std::string& entry, bool through_link, Dir*& child);
  // The walk itself, `up` directories above the start and then down the
  // components, dots dropped, with the spellings of a word typed for each
  // component, if any.
  Status Find(Dir* start, std::size_t up, const std::vector<std::string>& parts, const std::vector<std::string>* typed,
              HostEntry& out);
  const std::vector<std::string>& WordsFor(std::string_view given);
  Status LookUp(Dir* dir, const std::string& component, const std::vector<std::string>& spellings, Found& found);
  void ShortNamesTaken(Dir* dir, const std::string& component, Found& found);
  // The DOS name the entry is shown under: its own name upper-cased where
  // that reaches it alone, else its alias where that does.
  Status ShownName(Dir* parent, const std::string& entry, std::optional<std::string>& shown);
  Status DosComponents(Dir* dir, std::vector<std::string>& components);
  // Notes the host spelling of every component of every command-line word
  // in the directory that holds it, walking each word as typed.
  Status TypeWords();
  std::string Key(const std::string& s) const { return ignores_case_ ? UpperAscii(s) : s; }

  HostFiles& files_;
  bool ignores_case_;
  std::vector<std::string> spelled_;  // the words as typed, in their order
  Dir* current_ = nullptr;
  std::vector<std::unique_ptr<Dir>> dirs_;  // every directory held, roots first
  std::map<std::string, Dir*> roots_;
  std::map<std::string, std::unique_ptr<Listing>> listings_;  // by directory identity (or host path)
  bool typed_ = false;                                        // the words noted
  std::map<std::string, std::vector<std::string>> words_;     // by word as the runtime has it: as typed
  struct Identified;
  // By full DOS path, and by that path with the name as given and its
  // words where it holds host spellings: what the name reached.
  std::map<std::string, Identified> identified_;
};

// What a DOS path names on the host.
struct HostEntry {
  HostNames::Dir* dir = nullptr;  // the directory that holds it
  std::string host;               // host path of the entry, or of the entry to create
  std::string entry;              // its host name in that directory
  std::string name;               // the last DOS component as given
  std::string device;             // DOS device name, if it names one
  bool exists = false;
  bool ambiguous = false;  // more than one entry answers to the name: it reaches none, and none is made
};

}  // namespace dos
