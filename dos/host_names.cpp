#include "dos/host_names.hpp"

#include <algorithm>

namespace dos {

struct HostNames::Dir {
  HostDir host;
  Dir* parent = nullptr;                 // null at a root
  std::string entry;                     // its host name in the parent
  std::map<std::string, Dir*> children;  // by host name, each opened once
  std::map<std::string, Dir*> via;       // by component as given: the directory it was found to name
  bool shown_known = false;              // `shown` made
  std::optional<std::string> shown;      // the DOS name it is shown under in its parent
};

// What the run knows of one directory, however many paths reach it.
struct HostNames::Listing {
  bool listed = false;
  bool whole = false;                          // the host let the run read it all
  std::vector<std::string> names;              // in the order the host gives them
  std::vector<std::string> shorts;             // of each name, its file system's short name, or empty
  std::vector<Aliases> aliases;                // of each name, once asked for; empty until then
  std::map<std::string, Seen> seen;            // by host name: what the run identified
  std::map<std::string, std::string> deleted;  // by DOS name upper-cased: the entry it named
  // By DOS component, the host spellings that command-line words give it
  // here, in the order typed.
  std::map<std::string, std::vector<std::string>> typed;
};

struct HostNames::Identified {
  Status status = 0;
  HostEntry entry;
};

namespace {
// A DOS path component that no entry is shown under, standing for a
// directory of the way: never a name that a word types.
std::string Unnamed(const std::string& entry) { return "\x01" + entry; }
}  // namespace

HostNames::HostNames(HostFiles& files, bool ignores_case) : files_(files), ignores_case_(ignores_case) {}

void HostNames::Spell(std::string_view word, std::string_view typed) {
  std::vector<std::string>& spelled = words_[std::string(word)];
  if (std::find(spelled.begin(), spelled.end(), typed) == spelled.end()) spelled.emplace_back(typed);
  spelled_.emplace_back(typed);
  typed_ = false;  // noted again, with this one too
}

HostNames::~HostNames() = default;

const HostDir& HostNames::HostOf(const Dir* dir) { return dir->host; }

void HostNames::CloseAll() {
  for (auto& d : dirs_) files_.CloseDirectory(d->host);
  dirs_.clear();
  roots_.clear();
  current_ = nullptr;
}

HostNames::Listing& HostNames::ListingOf(Dir* dir) {
  const Identity& id = dir->host.id;
  std::string key =
      id == Identity{} ? "@" + Key(dir->host.path) : "#" + std::to_string(id.device) + "." + std::to_string(id.inode);
  std::unique_ptr<Listing>& l = listings_[key];
  if (!l) l = std::make_unique<Listing>();
  return *l;
}

Status HostNames::Names(Dir* dir, const std::vector<std::string>*& names) {
  Listing& l = ListingOf(dir);
  if (!l.listed) {
    if (Status st = files_.List(dir->host, l.names, l.shorts, l.whole)) return st;
    l.listed = true;
  }
  names = &l.names;
  return 0;
}

Status HostNames::Root(const std::string& path, Dir*& root) {
  if (auto it = roots_.find(path); it != roots_.end()) {
    root = it->second;
    return 0;
  }
  auto d = std::make_unique<Dir>();
  if (Status st = files_.OpenDirectory(nullptr, path, true, d->host)) return st;
  root = roots_[path] = d.get();
  dirs_.push_back(std::move(d));
  return 0;
}

Status HostNames::Child(Dir* parent, const std::string& entry, bool through_link, Dir*& child) {
  if (auto it = parent->children.find(Key(entry)); it != parent->children.end()) {
    if (it->second->host.link && !through_link) return kPathNotFound;
    child = it->second;
    return 0;
  }
  auto d = std::make_unique<Dir>();
  if (Status st = files_.OpenDirectory(&parent->host, entry, through_link, d->host)) return st;
  d->parent = parent;
  d->entry = entry;
  child = parent->children[Key(entry)] = d.get();
  dirs_.push_back(std::move(d));
  return 0;
}

HostNames::Dir* HostNames::Adopt(Dir* parent, const std::string& entry, const HostDir& host) {
  auto d = std::make_unique<Dir>();
  d->host = host;
  d->parent = parent;
  d->entry = entry;
  Dir* child = parent->children[Key(entry)] = d.get();
  dirs_.push_back(std::move(d));
  return child;
}

Status HostNames::Walk(Dir* from, const std::vector<std::string>& host_names, Dir*& dir) {
  dir = from;
  for (const std::string& name : host_names)
    if (Status st = Child(dir, name, true, dir)) return st;
  return 0;
}

// The entry a component names: the one spelled exactly as a spelling
// given (or as the component), else the one entry alone that answers to it
// in the listing. More than one is none.
Status HostNames::LookUp(Dir* dir, const std::string& component, const std::vector<std::string>& spellings,
                         Found& found) {
  found = Found{};
  if (spellings.size() > 1) {
    // Several words spell it here: it is what each of them reaches, or none.
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      Found one;
      if (Status st = LookUp(dir, component, {spellings[i]}, one)) return st;
      if (i == 0) {
        found = one;
      } else if (!one.exists || !found.exists || one.ambiguous || Key(one.entry) != Key(found.entry)) {
        found = Found{};
        found.ambiguous = true;
        return 0;
      }
    }
    return 0;
  }
  // The one spelling: the component's own where no word spells it.
  const std::string& spelling = spellings.empty() ? component : spellings.front();
  const bool alias_form = component.find('~') != std::string::npos && SameIgnoringCase(spelling, component);
  if (files_.Has(dir->host, spelling)) {
    found.entry = spelling;
    found.exists = found.own = true;
    // The exact spelling wins over the other case forms alone: another
    // entry that the name is an alias of answers to it too, and then
    // neither is reached, whichever came first.
    if (alias_form) {
      const std::vector<std::string>* names = nullptr;
      if (Status st = Names(dir, names)) return st;
      for (const std::string& other : *names)
        for (int k = 0; k < kAliasAttempts && Key(other) != Key(spelling); ++k)
          if (AliasOf(other, k) == component) {
            found = Found{};
            found.ambiguous = true;
            return 0;
          }
    }
    ShortNamesTaken(dir, component, found);
    return 0;
  }
  // In a directory too large to list cheaply, a name that only its case
  // could match is looked up in every other case instead: the same entries
  // answer it, found by one probe each.
  // So it is in a directory that may be searched but not read: the case
  // forms are what can still be found there.
  std::optional<std::vector<std::string>> forms;
  Listing& listing = ListingOf(dir);
  if (!ignores_case_ && !alias_form && !listing.listed && dir->host.large) forms = CaseForms(spelling);
  const std::vector<std::string>* names = nullptr;
  if (!forms) {
    if (Status st = Names(dir, names)) return st;
    if (!ignores_case_ && !alias_form && !listing.whole) forms = CaseForms(spelling);
    // Unlisted, a name that another entry may answer to unseen (an alias,
    // or a name with more case forms than are probed) reaches none: found
    // missing, it would make a new entry beside the one it names.
    if (!listing.whole && !forms) {
      found.ambiguous = true;
      return 0;
    }
  }
  if (forms) {
    std::vector<std::string> present;
    for (const std::string& form : *forms)
      if (files_.Has(dir->host, form)) present.push_back(form);
    if (present.size() == 1) {
      found.entry = present.front();
      found.exists = found.own = true;
    } else if (present.size() > 1) {
      found.ambiguous = true;
    } else {
      found.entry = spelling;
    }
    return 0;
  }
  std::vector<Aliases>& aliases = ListingOf(dir).aliases;
  if (aliases.size() != names->size() && component.find('~') != std::string::npos) {
    aliases.resize(names->size());
    for (std::size_t i = 0; i < names->size(); ++i)
      for (int k = 0; k < kAliasAttempts; ++k) aliases[i][k] = AliasOf((*names)[i], k);
  }
  std::vector<std::size_t> hits =
      Answering(*names, component, spellings, aliases.size() == names->size() ? &aliases : nullptr);
  if (hits.size() == 1) {
    found.entry = (*names)[hits.front()];
    found.exists = true;
    found.own = SameIgnoringCase(found.entry, component) ||
                std::any_of(spellings.begin(), spellings.end(),
                            [&](const std::string& s) { return SameIgnoringCase(found.entry, s); });
  } else if (hits.size() > 1) {
    found.ambiguous = true;
  } else {
    found.entry = spelling;  // the spelling a new entry takes
  }
  ShortNamesTaken(dir, component, found);
  return 0;
}

// A short name of the file system, which the host resolves to its entry
// on its own, is one more name that entry answers to, and never a way in:
// a component that is one, of an entry other than the one found (or with
// none found), reaches none, and nothing is made under it.
void HostNames::ShortNamesTaken(Dir* dir, const std::string& component, Found& found) {
  if (found.ambiguous || component.find('~') == std::string::npos) return;
  Listing& l = ListingOf(dir);
  if (!l.listed) return;
  for (std::size_t i = 0; i < l.shorts.size(); ++i)
    if (!l.shorts[i].empty() && SameIgnoringCase(l.shorts[i], component) &&
        !(found.exists && Key(found.entry) == Key(l.names[i]))) {
      found = Found{};
      found.ambiguous = true;
      return;
    }
}

Status HostNames::ShownName(Dir* parent, const std::string& entry, std::optional<std::string>& shown) {
  shown.reset();
  std::vector<std::string> candidates;
  if (IsValid83(entry)) candidates.push_back(UpperAscii(entry));
  for (int k = 0; k < kAliasAttempts; ++k) candidates.push_back(AliasOf(entry, k));
  for (const std::string& name : candidates) {
    Found f;
    if (Status st = LookUp(parent, name, {}, f)) return st;
    if (f.exists && Key(f.entry) == Key(entry)) {
      shown = name;
      return 0;
    }
  }
  return 0;
}

Status HostNames::DosComponents(Dir* dir, std::vector<std::string>& components) {
  components.clear();
  for (Dir* d = dir; d->parent; d = d->parent) {
    if (!d->shown_known) {
      if (Status st = ShownName(d->parent, d->entry, d->shown)) return st;
      d->shown_known = true;
    }
    components.push_back(d->shown ? *d->shown : Unnamed(d->entry));
  }
  std::reverse(components.begin(), components.end());
  return 0;
}

// A directory of the current one's way that no DOS name reaches alone (its
// parent may not be listed, or other entries hold each of its aliases) is
// named all the same, so that no entry another user makes and no right
// withheld stops the runs there: by its first alias with a bar in place of
// the tilde, which no name typed can hold (the full-name rules refuse the
// bar). That name leads from its parent to it, held, and nowhere else.
Status HostNames::DosPath(Dir* dir, std::string& path) {
  std::vector<std::string> components;
  if (Status st = DosComponents(dir, components)) return st;
  path.clear();
  std::vector<Dir*> way;
  for (Dir* d = dir; d->parent; d = d->parent) way.push_back(d);
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string c = components[i];
    if (c[0] == '\x01') {
      Dir* d = way[way.size() - 1 - i];
      c = AliasOf(d->entry);
      c[c.find('~')] = '|';
      d->parent->via[c] = d;
    }
    path += (path.empty() ? "" : "\\") + c;
  }
  return 0;
}

Status HostNames::TypeWords() {
  if (typed_ || !current_) return 0;
  Dir* root = current_;
  while (root->parent) root = root->parent;
  for (const std::string& spelled : spelled_) {
    std::string_view word = spelled;
    if (word.size() >= 2 && word[1] == ':') {
      if (word[0] != 'c' && word[0] != 'C') continue;  // another drive's
      word.remove_prefix(2);
    }
    std::vector<Dir*> way;
    for (Dir* d = !word.empty() && IsSeparator(word[0]) ? root : current_; d; d = d->parent) way.push_back(d);
    std::reverse(way.begin(), way.end());
    std::size_t up = 0;
    const std::vector<std::string> parts = WithoutDots(SplitPath(word), up);
    for (; up > 0 && way.size() > 1; --up) way.pop_back();
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string& part = parts[k];
      std::optional<std::string> form = FullNameForm(part);
      if (!form) break;
      std::vector<std::string>& spelled = ListingOf(way.back()).typed[*form];
      if (std::find(spelled.begin(), spelled.end(), part) == spelled.end()) spelled.push_back(part);
      if (k + 1 == parts.size()) break;
      Found f;
      if (Status st = LookUp(way.back(), *form, {part}, f)) return st;
      if (!f.exists) break;
      Dir* child = nullptr;
      Status st = Child(way.back(), f.entry, f.own, child);
      if (st == kPathNotFound) break;
      if (st) return st;
      way.push_back(child);
    }
  }
  typed_ = true;
  return 0;
}

// A command-line word reaches the host as the runtime gives it, upper-cased
// (the command tail is), with no spelling of its own: the spelling is the
// one the runtime gave for the word, as typed. Two words of one upper-cased
// form are two spellings that the name could have: it reaches what both
// reach, or none.
const std::vector<std::string>& HostNames::WordsFor(std::string_view given) {
  static const std::vector<std::string> kNone;
  auto it = words_.find(std::string(given));
  return it == words_.end() ? kNone : it->second;
}

// A name is identified once, when first resolved: the DOS name that the
// full-name rules give it reaches, from then on, the entry found then, or
// fails as it failed, whatever another program makes beside it meanwhile
// (an entry spelled exactly as the DOS name, say). A name given in host
// spellings (a command-line word, as the probe of a file passes it, or a
// path in a case or a length that no DOS name has) sets it for its DOS
// name; two of one DOS name: the later one's.
Status HostNames::Resolve(Dir* start, std::string_view given, const std::vector<std::string>& given_parts,
                          HostEntry& out) {
  if (given_parts.empty()) return kFileNotFound;
  // The dots are read as DOS reads them, the same for the name as given and
  // for its full name: the walk below takes the way that the key names.
  std::size_t up = 0;
  const std::vector<std::string> parts = WithoutDots(given_parts, up);
  if (parts.empty()) return kAccessDenied;  // the directory started in, or one above it
  const std::vector<std::string>& words = WordsFor(given);
  std::vector<std::string> dos;
  if (Status st = DosComponents(start, dos)) return st;
  bool spelled = !words.empty(), formed = up <= dos.size();
  dos.resize(formed ? dos.size() - up : 0);
  // A component in no DOS form (the name a directory of the way is shown
  // under where no DOS name reaches it, say) is identified by the name as
  // given alone.
  bool raw = false;
  for (const std::string& part : parts) {
    std::optional<std::string> form = FullNameForm(part);
    if (IsWild(part)) {
      formed = false;
      break;
    }
    if (!form) raw = true;
    if (!form || *form != part) spelled = true;
    dos.push_back(form ? *form : part);
  }
  std::string key;
  for (const std::string& c : dos) key += "\\" + c;
  // A name in host spellings is identified under those spellings too, so
  // that the same word reaches the same entry at every call of the run: an
  // entry spelled as typed that appears after a case form was found is not
  // the one the word named.
  std::string spelled_key;
  if (spelled) {
    spelled_key = key + '\0' + std::string(given);
    for (const std::string& w : words) spelled_key += '\0' + w;
  }
  if (formed)
    if (auto it = identified_.find(spelled ? spelled_key : key); it != identified_.end()) {
      out = it->second.entry;
      if (it->second.status) return it->second.status;
      out.name = parts.back();
      if (out.device.empty() && !out.ambiguous) out.exists = files_.Has(out.dir->host, out.entry);
      return 0;
    }
  Status st = 0;
  if (words.empty()) {
    st = Find(start, up, parts, nullptr, out);
  } else {
    // Each spelling in turn; words that reach different entries leave the
    // name none.
    for (std::size_t w = 0; w < words.size(); ++w) {
      std::string_view word = words[w];
      if (word.size() >= 2 && word[1] == ':') word.remove_prefix(2);
      std::size_t typed_up = 0;
      const std::vector<std::string> typed = WithoutDots(SplitPath(word), typed_up);
      HostEntry one;
      Status got = typed.size() == parts.size() && typed_up == up ? Find(start, up, parts, &typed, one)
                                                                  : Find(start, up, parts, nullptr, one);
      if (w == 0) {
        st = got;
        out = one;
      } else if (got != st || one.dir != out.dir || one.entry != out.entry || !one.exists || !out.exists) {
        if (st == 0 || got == 0) {
          st = 0;
          if (got == 0) out = one;
          out.exists = false;
          out.ambiguous = out.device.empty();
        }
      }
    }
  }
  if (formed && st != kNotEnoughMemory && st != kTooManyOpenFiles) {
    if (!raw) identified_[key] = {st, out};
    if (spelled) identified_[spelled_key] = {st, out};
  }
  return st;
}

Status HostNames::Find(Dir* start, std::size_t up, const std::vector<std::string>& parts,
                       const std::vector<std::string>* typed, HostEntry& out) {
  std::vector<Dir*> way;  // the directories of the way, from the root
  for (Dir* d = start; d; d = d->parent) way.push_back(d);
  std::reverse(way.begin(), way.end());
  for (; up > 0 && way.size() > 1; --up) way.pop_back();
  // The entry one component names in the last directory of the way: by
  // the spelling it was given in, where it is no DOS form; else by the
  // spellings that the words typed give it there.
  auto look_up = [&](std::size_t i, Found& found) -> Status {
    const std::string& part = parts[i];
    std::optional<std::string> form = FullNameForm(part);
    if (!form && part.starts_with('.')) {  // a run of dots, a dot file: no DOS name spells it
      found = Found{};
      return 0;
    }
    if (typed) return LookUp(way.back(), form ? *form : UpperAscii(part), {(*typed)[i]}, found);
    if (!form || *form != part) return LookUp(way.back(), form ? *form : UpperAscii(part), {part}, found);
    if (Status st = TypeWords()) return st;
    return LookUp(way.back(), part, ListingOf(way.back()).typed[part], found);
  };
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // A directory of the way, once found, is the one the name names for
    // the rest of the run.
    Dir*& known = way.back()->via[typed ? (*typed)[i] : parts[i]];
    if (!known) {
      Found f;
      if (Status st = look_up(i, f)) return st;
      if (!f.exists) return kPathNotFound;
      // A link leads elsewhere only where its own name was typed.
      if (Status st = Child(way.back(), f.entry, f.own, known)) return st;
    }
    way.push_back(known);
  }
  out = HostEntry{};
  out.dir = way.back();
  out.name = parts.back();
  if (IsDeviceName(out.name, &out.device)) return 0;
  Listing& l = ListingOf(out.dir);
  if (auto it = l.deleted.find(UpperAscii(out.name)); it != l.deleted.end()) {
    out.entry = it->second;
    out.exists = files_.Has(out.dir->host, out.entry);
  } else {
    Found f;
    if (Status st = look_up(parts.size() - 1, f)) return st;
    out.entry = f.entry;
    out.exists = f.exists;
    out.ambiguous = f.ambiguous;
  }
  out.host = files_.Join(out.dir->host.path, out.entry);
  return 0;
}

Status HostNames::Matching(const HostEntry& pattern, std::vector<FindData>& found) {
  found.clear();
  if (!pattern.device.empty()) return kNoMoreFiles;
  FindData f;
  if (!IsWild(pattern.name)) {
    f.name = UpperAscii(pattern.name);
    if (pattern.exists && !pattern.ambiguous && files_.Describe(pattern.dir->host, pattern.entry, f))
      found.push_back(f);
  } else {
    const std::vector<std::string>* listed = nullptr;
    if (Status st = Names(pattern.dir, listed)) return st;
    std::vector<std::string> names = *listed;  // a copy: the lookups below may add to the listing
    std::sort(names.begin(), names.end());     // found in byte order
    for (const std::string& name : names) {
      std::optional<std::string> shown;
      if (Status st = ShownName(pattern.dir, name, shown)) return st;
      if (!shown || !MatchesPattern(pattern.name, *shown)) continue;
      f.name = *shown;
      if (files_.Describe(pattern.dir->host, name, f)) found.push_back(f);
    }
  }
  return found.empty() ? kFileNotFound : 0;
}

void HostNames::Created(const HostEntry& entry) {
  Listing& l = ListingOf(entry.dir);
  if (!l.listed) return;
  if (std::find(l.names.begin(), l.names.end(), entry.entry) == l.names.end()) {
    l.names.push_back(entry.entry);
    l.shorts.emplace_back();
    l.aliases.clear();
  }
}

void HostNames::Deleted(const HostEntry& entry) {
  Listing& l = ListingOf(entry.dir);
  l.deleted[UpperAscii(entry.name)] = entry.entry;
  l.seen[Key(entry.entry)] = Seen{};
  if (auto at = std::find(l.names.begin(), l.names.end(), entry.entry); at != l.names.end()) {
    l.shorts.erase(l.shorts.begin() + (at - l.names.begin()));
    l.names.erase(at);
    l.aliases.clear();
  }
}

Seen* HostNames::SeenOf(const HostEntry& entry) {
  Listing& l = ListingOf(entry.dir);
  auto it = l.seen.find(Key(entry.entry));
  return it == l.seen.end() ? nullptr : &it->second;
}

void HostNames::See(const HostEntry& entry, const Seen& seen) { ListingOf(entry.dir).seen[Key(entry.entry)] = seen; }

bool HostNames::AsFirstSeen(const HostEntry& entry, const Seen& now) {
  if (const Seen* first = SeenOf(entry)) return *first == now;
  See(entry, now);
  return true;
}

}  // namespace dos
