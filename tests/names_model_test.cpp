// Generated directory trees against a small model of how a typed name
// reaches a host entry. Each case makes a tree (case twins, long names that
// share a prefix, names that hold a backslash or bytes above 127, names of
// the alias form, links to files, to directories and to nothing), starts
// the run in one of its directories and types the two names in some form:
// as spelled, upper-case, in mixed case, by the DOS name that the layer
// shows, absolute, through "..". The model says which entry each name
// reaches, and the whole tree afterwards must be the tree before with that
// one entry read and that one changed: an ambiguous name changes nothing.
// A second property: a DOS name shown in one run names the same entry, or
// nothing, in a later run after siblings came and went.
//
// VARNO_NAMES_SEED replays one case (each failure prints its seed);
// VARNO_NAMES_CASES sets how many cases a test makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#undef GetCurrentDirectory  // the layer's own, not the Win32 macro

#include "dos/win32/win32_dos.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/posix/posix_dos.hpp"
#endif
#include "front/program.hpp"
#include "runtime/startup.hpp"
#include "tests/doubles/sim_dos.hpp"
#include "tests/expected.hpp"
#include "tests/host_run.hpp"
#include "tests/temp_dir.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Cases a test makes: under wine a case takes some 100 ms, on Linux (the
// debug build with sanitizers) about ten.
constexpr int kCases = kWindows ? 300 : 2000;

// Host names are handled as bytes here, as the POSIX layer sees them: a
// path holds them as they are. On Windows they are UTF-8, and bytes that
// are no UTF-8 (a DOS name may hold any) stand for U+FFFD, a name no entry
// of a tree has.
fs::path P(const std::string& utf8) {
  if constexpr (!kWindows) return fs::path(utf8);
  std::u8string u;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    std::size_t n = byte(i) < 0x80 ? 1 : byte(i) >> 5 == 6 ? 2 : byte(i) >> 4 == 14 ? 3 : byte(i) >> 3 == 30 ? 4 : 0;
    bool whole = n > 0 && i + n <= utf8.size();
    for (std::size_t k = 1; whole && k < n; ++k) whole = byte(i + k) >> 6 == 2;
    if (whole) {
      u.append(utf8.begin() + static_cast<std::ptrdiff_t>(i), utf8.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
    } else {
      u += u8"\uFFFD";
      ++i;
    }
  }
  return fs::path(u);
}
std::string S(const fs::path& p) {
  if constexpr (!kWindows) return p.generic_string();
  std::u8string u = p.generic_u8string();
  return std::string(u.begin(), u.end());
}
std::string Name(const fs::path& p) { return S(p.filename()); }

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
bool SameIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// ---------------------------------------------------------------------------
// The full-name rules, as the model has them: what a typed word becomes.

constexpr std::string_view kRefused = "\"+,:;<=>[]|";

// The 8.3 form of one typed component, or nothing where the rules refuse it.
std::optional<std::string> FullForm(const std::string& c) {
  if (c.empty() || c[0] == '.') return std::nullopt;
  std::string out;
  int base = 0, ext = 0, dots = 0;
  for (char ch : c) {
    if (static_cast<unsigned char>(ch) < 0x20 || kRefused.find(ch) != std::string_view::npos) return std::nullopt;
    char u = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (u == '.') {
      if (++dots > 1) return std::nullopt;
      out.push_back('.');
    } else if (dots == 0 && base < 8) {
      ++base;
      out.push_back(u);
    } else {
      if (dots == 0) {
        dots = 1;
        out.push_back('.');
      }
      if (ext < 3) {
        ++ext;
        out.push_back(u);
      }
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& word) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : word) {
    if (c == '/' || c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

bool Absolute(const std::string& word) { return !word.empty() && (word[0] == '/' || word[0] == '\\'); }

// ---------------------------------------------------------------------------
// One run of the program in this process, over the real host layer.

struct Outcome {
  int status = -1;
  std::string console;
};

// `meanwhile`: what another program does before each host call of the run.
Outcome RunHooked(const std::vector<std::string>& words, const fs::path& cwd, const fs::path& scratch,
                  void (*meanwhile)(dos::HostCall)) {
  fs::path back = fs::current_path();
  fs::current_path(cwd);
  Argv argv(words);
  Outcome out;
  {
    ConsoleToFile console(scratch / "console");
    HostDos host(argv.argc(), argv.pointers.data());
    host.Meanwhile(meanwhile);
    InProcess run(host, Tail(words));
    try {
      RunVarno(run, ProgramMain, ForgetProgramTexts);
    } catch (const dos::RunEnded& end) {
      out.status = end.status;
    }
    host.Meanwhile(nullptr);
  }
  fs::current_path(back);
  out.console = WithoutAddresses(ReadFile(scratch / "console"));
  return out;
}

Outcome RunInProcess(const std::vector<std::string>& words, const fs::path& cwd, const fs::path& scratch) {
  return RunHooked(words, cwd, scratch, nullptr);
}

#ifndef _WIN32
// The same run by the real binary.
Outcome RunBinary(const std::vector<std::string>& words, const fs::path& cwd, const fs::path& scratch) {
  std::vector<std::string> store = words;
  store.insert(store.begin(), VARNO_BINARY);
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string console = (scratch / "console").string();
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    close_range(3, ~0U, 0);
    setsid();
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Outcome o;
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  o.console = WithoutAddresses(ReadFile(scratch / "console"));
  return o;
}
#endif

using Runner = Outcome (*)(const std::vector<std::string>&, const fs::path&, const fs::path&);

// ---------------------------------------------------------------------------
// The tree of a case.

struct Tree {
  fs::path root;                           // canonical
  std::vector<std::string> dirs;           // real directories, root first (host paths)
  std::map<std::string, std::string> tag;  // a file's answer, by host path
  std::vector<std::string> files, links;   // host paths
  std::map<std::string, std::string> dos;  // the DOS name the layer shows for an entry
  std::map<std::string, std::string> cwd;  // the DOS current directory in a directory
  std::vector<std::string> no_cwd;         // directories where the layer gave none
};

std::string Answers(const std::string& tag) { return "A: " + tag + "\r\n*\r\n"; }
std::string Records(const std::string& tag) { return "\"" + tag + "\"\r\n"; }

// Every entry below the root: "D" a directory, "L target" a link, "F bytes"
// a file.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> all;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = S(e.path().lexically_relative(root));
    if (kWindows) rel = Upper(rel);  // one name in any case
    if (e.is_symlink())
      all[rel] = "L " + S(fs::read_symlink(e.path()));
    else if (e.is_directory())
      all[rel] = "D";
    else
      all[rel] = "F " + ReadFile(e.path());
  }
  return all;
}

std::string Describe(const std::map<std::string, std::string>& snap) {
  std::ostringstream s;
  for (const auto& [name, what] : snap) {
    std::string shown = what.size() > 40 ? what.substr(0, 40) + "..." : what;
    for (char& c : shown)
      if (c == '\r' || c == '\n') c = ' ';
    s << "  " << name << "  " << shown << "\n";
  }
  return s.str();
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}
  int R(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return R(100) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(R(static_cast<int>(v.size())))];
  }
  std::string MixedCase(std::string s) {
    for (char& c : s)
      if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && Chance(50)) c = static_cast<char>(c ^ 0x20);
    return s;
  }

  // Names for one directory, in groups that make the lookup's hard cases.
  std::vector<std::string> Names(bool big) {
    std::vector<std::string> names;
    // Where the host matches names in any case (Windows, wine), two names
    // of one upper-cased form are one entry: only the first is made.
    auto add = [&](const std::string& n) {
      auto same = [&](const std::string& m) { return kWindows ? SameIgnoringCase(m, n) : m == n; };
      if (std::none_of(names.begin(), names.end(), same)) names.push_back(n);
    };
    static const std::vector<std::string> plain = {"in.txt", "out.mm", "x", "a", "b.c", "res.mm", "answers.txt"};
    static const std::vector<std::string> twins = {"data", "in.txt", "out.mm", "res.mm", "sub", "answers.txt"};
    static const std::vector<std::string> families = {"longdirname_", "repoA_dir_", "repoB_dir_",
                                                      "report_2024_", "verylong",   "answers_2024_"};
    static const std::vector<std::string> alias_like = {"LONGD~10", "REPO~100", "VERYLO~1", "verylo~1",
                                                        "LONGDI~1", "DATA~1",   "REPOA_~1", "ANSWER~2"};
    static const std::vector<std::string> backslash = {"a\\b", "in.txt\\", "x\\out.mm", "\\in.txt", "data\\"};
    static const std::vector<std::string> high = {"\xce\xa9ut.mm", "caf\xc3\xa9", "\xc3\xa9t\xc3\xa9.txt",
                                                  "na\xc3\xafve_long_name", "\xce\xa9"};
    static const std::vector<std::string> odd = {".profile", ".in.txt", "two.dots.txt",   "my file.txt",
                                                 "out.mm.",  "out.mm ", "longanswers.txt"};
    // Names that only POSIX has: a drive-like colon, a control character.
    static const std::vector<std::string> posix_odd = {"c:in.txt", "x:y", "ctl\x01.txt", "in.txt\n"};
    int groups = 2 + R(4);
    for (int g = 0; g < groups; ++g) {
      switch (R(7)) {
        case 0: add(Pick(plain)); break;
        case 1: {  // case twins: two or three spellings of one name
          const std::string& base = Pick(twins);
          add(base);
          if (!kWindows) {
            add(Upper(base));
            if (Chance(50)) add(MixedCase(base));
          }
          break;
        }
        case 2: {  // long names sharing a prefix, numbered
          const std::string& prefix = Pick(families);
          int count = big ? 100 + R(5) : 1 + R(12);
          int width = count >= 100 ? 3 : 2;
          for (int i = 1; i <= count; ++i) {
            std::string n = std::to_string(i);
            add(prefix + std::string(width - std::min<int>(width, static_cast<int>(n.size())), '0') + n);
          }
          if (prefix == "verylong") add("verylongdirectoryname");
          big = false;
          break;
        }
        case 3: add(Pick(alias_like)); break;
        case 4:
          if (!kWindows) add(Pick(backslash));
          break;
        case 5: add(Pick(high)); break;
        case 6: {
          const std::string& n = Pick(odd);
          if (!kWindows || (n.back() != '.' && n.back() != ' ')) add(n);
          if (!kWindows && Chance(30)) add(Pick(posix_odd));
          break;
        }
      }
    }
    return names;
  }

  std::mt19937_64 rng_;
};

// Lays out a random tree below `root`.
void Grow(Generator& g, Tree& t, const fs::path& dir, int depth, int& next_id, bool& big) {
  std::vector<std::string> names = g.Names(big && g.Chance(30));
  bool family_dirs = g.Chance(50);
  for (const std::string& n : names) {
    fs::path p = dir / P(n);
    bool numbered = n.size() > 4 && std::isdigit(static_cast<unsigned char>(n.back())) && n.find('_') != n.npos;
    bool as_dir = numbered ? family_dirs : depth < 3 && t.dirs.size() < 8 && g.Chance(25);
    int kind = as_dir ? 0 : g.Chance(kWindows ? 0 : 20) ? 2 : 1;
    if (kind == 0) {
      fs::create_directory(p);
      t.dirs.push_back(S(p));
      if (numbered) {  // each holds an answer file of its own
        std::string tag = "F" + std::to_string(next_id) + "_" + std::string(static_cast<std::size_t>(next_id), 'x');
        ++next_id;
        std::ofstream(p / "in.txt", std::ios::binary) << Answers(tag);
        t.files.push_back(S(p / "in.txt"));
        t.tag[S(p / "in.txt")] = tag;
      } else {
        Grow(g, t, p, depth + 1, next_id, big);
      }
    } else if (kind == 1) {
      // Sizes differ from file to file, so that a find shows which it is.
      std::string tag = "F" + std::to_string(next_id) + "_" + std::string(static_cast<std::size_t>(next_id), 'x');
      ++next_id;
      std::ofstream(p, std::ios::binary) << Answers(tag);
      t.files.push_back(S(p));
      t.tag[S(p)] = tag;
    } else {
      t.links.push_back(S(p));  // made once every file and directory is there
    }
  }
}

// Makes the links: to a file, to a directory, or to nothing. No two
// entries of one directory reach one file, so that sizes tell them apart.
void Link(Generator& g, Tree& t) {
  for (const std::string& l : t.links) {
    fs::path p = P(l);
    int kind = g.R(3);
    if (kind == 0 && !t.files.empty()) {
      const std::string& target = g.Pick(t.files);
      bool shared = false;
      for (auto& e : fs::directory_iterator(p.parent_path()))
        if (e.exists() && fs::equivalent(e.path(), P(target))) shared = true;
      if (!shared) {
        fs::create_symlink(P(target), p);
        continue;
      }
    }
    if (kind == 1) {
      fs::create_directory_symlink(P(g.Pick(t.dirs)), p);
      continue;
    }
    fs::create_symlink(t.root / "gone" / P("nothing"), p);
  }
}

// What the layer shows: the DOS current directory in every directory, and
// the DOS names of the files and directories, each taken in a run of its
// own.
void Learn(Tree& t, const std::vector<std::string>& dirs, const fs::path& scratch) {
  fs::path back = fs::current_path();
  for (const std::string& d : dirs) {
    fs::current_path(P(d));
    Argv argv({});
    std::string cwd;
    {
      ConsoleToFile quiet(scratch / "console");
      HostDos host(argv.argc(), argv.pointers.data());
      if (host.GetCurrentDirectory(0, cwd) != 0) {
        t.no_cwd.push_back(d);
        continue;
      }
      t.cwd[d] = cwd;
      if (d != S(t.root)) t.dos[d] = cwd.substr(cwd.rfind('\\') + 1);
      std::map<std::uintmax_t, std::vector<std::string>> by_size;
      for (auto& e : fs::directory_iterator(P(d)))
        if (fs::is_regular_file(e.path())) by_size[fs::file_size(e.path())].push_back(S(e.path()));
      std::string pattern = std::string(1, static_cast<char>('A' + host.CurrentDrive())) + ":\\" + cwd +
                            (cwd.empty() ? "" : "\\") + "*.*";
      dos::FindData f;
      for (dos::Status st = host.FindFirst(pattern, 0, f); st == 0; st = host.FindNext(f)) {
        auto it = by_size.find(f.size);
        if (it != by_size.end() && it->second.size() == 1) t.dos[it->second.front()] = f.name;
      }
    }
  }
  fs::current_path(back);
}

// ---------------------------------------------------------------------------
// The model.

struct Named {
  enum How { Entry, Missing, PathMissing, Ambiguous, Unknown } how = Missing;
  std::string path;  // the entry, or where a new file of that name goes
  std::string name;  // the last component as typed
};

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(P(dir), ec)) names.push_back(Name(e.path()));
  return names;
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// The entry of a directory that a component typed so names: the entry of
// that exact spelling; else the one entry of that spelling in another case
// (two or more: none, never a guess); a long name shortened by the rules
// reaches nothing else; else the entry whose DOS name it is.
Named LookUp(const Tree& t, const std::string& dir, const std::string& typed) {
  Named n;
  n.name = typed;
  n.path = Join(dir, typed);
  std::vector<std::string> names = Entries(dir);
  if (std::find(names.begin(), names.end(), typed) != names.end()) {
    n.how = Named::Entry;
    return n;
  }
  std::vector<std::string> twins;
  for (const std::string& e : names)
    if (SameIgnoringCase(e, typed)) twins.push_back(e);
  if (twins.size() > 1) {
    n.how = Named::Ambiguous;
    return n;
  }
  if (twins.size() == 1) {
    n.how = Named::Entry;
    n.path = Join(dir, twins.front());
    return n;
  }
  std::optional<std::string> form = FullForm(typed);
  if (!form || *form != Upper(typed)) return n;  // Missing
  bool all_known = true;
  for (const std::string& e : names) {
    auto it = t.dos.find(Join(dir, e));
    if (it == t.dos.end()) {
      all_known = false;
    } else if (it->second == *form) {
      n.how = Named::Entry;
      n.path = Join(dir, e);
      return n;
    }
  }
  if (!all_known && typed.find('~') != std::string::npos) n.how = Named::Unknown;
  return n;
}

bool IsDir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(P(p), ec);
}
bool IsFile(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(P(p), ec);
}

// Where a word reaches, from the working directory `cwd`. Dots are taken
// as the full-name rules take them, before any name is looked up.
Named Resolve(const Tree& t, const std::string& cwd, const std::string& word) {
  std::vector<std::string> stack;  // host directories from the root down
  std::string root_dir = kWindows ? S(fs::path(P(cwd)).root_path()) : "/";
  stack.push_back(root_dir);
  if (!Absolute(word)) {
    fs::path rel = P(cwd).lexically_relative(P(root_dir));
    std::string at = root_dir;
    for (const fs::path& part : rel)
      if (S(part) != ".") stack.push_back(at = Join(at, S(part)));
  }
  std::vector<std::string> pending;
  std::vector<std::string> parts = Split(word);
  if (Absolute(word)) parts.erase(parts.begin());
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!pending.empty())
        pending.pop_back();
      else if (stack.size() > 1)
        stack.pop_back();
      continue;
    }
    pending.push_back(part);
  }
  std::string dir = stack.back();
  Named n;
  for (std::size_t i = 0; i + 1 < pending.size(); ++i) {
    Named step = LookUp(t, dir, pending[i]);
    if (step.how == Named::Ambiguous || step.how == Named::Unknown) return step;
    if (step.how != Named::Entry || !IsDir(step.path)) {
      n.how = Named::PathMissing;
      return n;
    }
    dir = step.path;
  }
  if (pending.empty()) {
    n.how = Named::PathMissing;
    return n;
  }
  return LookUp(t, dir, pending.back());
}

// The full name of a word in a directory whose DOS path is `dos_cwd`, or
// nothing where the full-name rules refuse it.
std::optional<std::string> FullName(const std::string& word, const std::string& dos_cwd) {
  std::size_t length = 2;
  std::vector<std::string> parts_out;
  auto push = [&](const std::string& c) {
    length += c.size() + 1;
    parts_out.push_back(c);
    return length <= 129;
  };
  if (!Absolute(word) && !dos_cwd.empty())
    for (const std::string& c : Split(dos_cwd))
      if (!push(c)) return std::nullopt;
  std::vector<std::string> parts = Split(word);
  if (Absolute(word)) parts.erase(parts.begin());
  for (const std::string& part : parts) {
    if (part.find_first_of("*?") != std::string::npos) return std::nullopt;
    if (part == ".") continue;
    if (part == "..") {
      if (parts_out.empty()) return std::nullopt;
      length -= parts_out.back().size() + 1;
      parts_out.pop_back();
      continue;
    }
    std::optional<std::string> form = FullForm(part);
    if (!form || !push(*form)) return std::nullopt;
  }
  std::string full = "C:";
  for (const std::string& c : parts_out) full += "\\" + c;
  return full;
}

bool BadName(const std::string& word, const std::string& dos_cwd) { return !FullName(word, dos_cwd); }

// The physical path of an entry, from the root of the tree.
std::string Rel(const Tree& t, const std::string& path, bool follow) {
  fs::path p = P(path);
  fs::path physical = follow ? fs::canonical(p) : fs::canonical(p.parent_path()) / p.filename();
  std::string rel = S(physical.lexically_relative(t.root));
  return kWindows ? Upper(rel) : rel;
}

struct Expected {
  int status = 0;
  std::string console;
  std::map<std::string, std::string> after;
  bool loose = false;  // only the start of the console, a status 1 and the tree untouched
};

const std::string kDots = "..\r\nComplete.\r\n";

// The answer that a file of the tree holds, found by its identity: the path
// may run through links or spell the names in another case.
std::string TagOf(const Tree& t, const std::string& path) {
  std::error_code ec;
  if (auto it = t.tag.find(S(fs::canonical(P(path), ec))); it != t.tag.end()) return it->second;
  for (const auto& [file, tag] : t.tag)
    if (fs::equivalent(P(file), P(path), ec)) return tag;
  return "no answer file of the tree";
}

Expected Expect(const Tree& t, const std::string& cwd, const std::vector<std::string>& words,
                const std::map<std::string, std::string>& before, bool& unknown) {
  Expected e;
  e.after = before;
  e.status = 1;
  bool append = words.size() == 3 && Upper(words[0]).find('A') != std::string::npos;
  const std::string& a = words[words.size() - 2];
  const std::string& m = words.back();
  const std::string dos_cwd = t.cwd.at(cwd);
  Named na = Resolve(t, cwd, a);
  Named nm = Resolve(t, cwd, m);
  unknown = na.how == Named::Unknown || nm.how == Named::Unknown;
  e.console = kBanner;
  // Two spellings of one DOS name: DOS takes them for one file (55), and a
  // layer may take them for none; either way nothing is touched.
  if (Upper(a) == Upper(m) && a != m) {
    e.loose = true;
    return e;
  }
  if (na.how != Named::Entry || !IsFile(na.path)) {
    e.console += "ERROR: Unable to locate source file [" + Upper(a) + "].\r\n";
    return e;
  }
  e.console += "Reading from " + Upper(a) + " ...\r\n";
  if (BadName(a, dos_cwd)) {
    e.console += Report("Bad file name");
    return e;
  }
  const std::string records = Records(TagOf(t, na.path));
  bool exists = nm.how == Named::Entry && IsFile(nm.path);
  bool same = exists && fs::equivalent(P(na.path), P(nm.path));
  e.console += (exists && append ? "Appending to " : exists ? "Overwriting " : "Writing to ") + Upper(m) + " ...\r\n";
  if (BadName(m, dos_cwd)) {
    e.console += Report("Bad file name");
    return e;
  }
  // One file open twice, or two names of one full name: DOS takes them
  // for one file.
  if ((exists && same) || FullName(a, dos_cwd) == FullName(m, dos_cwd)) {
    e.console += Report("File already open");
    return e;
  }
  if (exists && append && fs::is_symlink(P(nm.path))) {  // never written through: the target is another entry
    e.loose = true;
    return e;
  } else if (exists && append) {
    std::string rel = Rel(t, nm.path, true);
    e.after[rel] += records;
  } else if (exists) {
    if (fs::is_symlink(P(nm.path))) {  // only ordinary files are deleted
      e.console += Report("File not found");
      return e;
    }
    e.after[Rel(t, nm.path, false)] = "F " + records;
  } else if (nm.how == Named::PathMissing) {
    e.console += Report("Path not found");
    return e;
  } else if (nm.how == Named::Entry) {  // a directory, or a link to one or to nothing
    e.console += Report("Path/File access error");
    return e;
  } else if (nm.how != Named::Missing) {
    e.loose = true;
    return e;
  } else {
    e.after[Rel(t, nm.path, false)] = "F " + records;
  }
  e.status = 0;
  e.console += kDots;
  return e;
}

// ---------------------------------------------------------------------------
// Typing a name.

// Whether a host name can be typed as it stands.
bool Typeable(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find_first_of("/\\ *?:") != std::string::npos) return false;
  if (kWindows && std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
    return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// One component in some form, or nothing if no form can be typed.
std::optional<std::string> Form(Generator& g, const Tree& t, const std::string& path, std::string& how) {
  std::string name = Name(P(path));
  auto dos = t.dos.find(path);
  std::vector<int> forms;
  if (Typeable(name)) forms.insert(forms.end(), {0, 0, 1, 2});
  // On Windows a DOS name beyond ASCII is in the code page, which the words
  // given here (UTF-8) do not speak.
  if (dos != t.dos.end() && (!kWindows || std::all_of(dos->second.begin(), dos->second.end(),
                                                      [](char c) { return static_cast<unsigned char>(c) < 128; })))
    forms.insert(forms.end(), {3, 3, 4});
  if (forms.empty()) return std::nullopt;
  switch (g.Pick(forms)) {
    case 0: how += " spelled"; return name;
    case 1: how += " upper"; return Upper(name);
    case 2: how += " mixed"; return g.MixedCase(name);
    case 3: how += " dos-name"; return dos->second;
    default: how += " dos-name-mixed"; return g.MixedCase(dos->second);
  }
}

// A word that names `target` (an entry, or a new name in a directory) from
// `cwd`: relative or absolute, through ".." or not, each component in some
// form.
std::optional<std::string> Type(Generator& g, const Tree& t, const std::string& cwd, const std::string& target,
                                std::string& how) {
  char sep = g.Chance(50) ? '\\' : '/';
  auto join = [&](std::string w, const std::string& part) {
    if (!w.empty() && w.back() != '/' && w.back() != '\\') w.push_back(g.Chance(80) ? sep : (sep ^ ('/' ^ '\\')));
    return w + part;
  };
  fs::path tp = P(target), cp = P(cwd), root = t.root;
  std::string word;
  std::vector<std::string> down;  // host paths of the components typed, from where the word starts
  if (g.Chance(15)) {
    how += " absolute";
    word = std::string(1, sep);
    std::string at = kWindows ? S(root.root_path()) : "/";
    for (const fs::path& part : root.relative_path()) {
      at = Join(at, S(part));
      word = join(word, S(part));  // above the tree: as spelled
    }
    for (const fs::path& part : tp.lexically_relative(root)) down.push_back(at = Join(at, S(part)));
  } else {
    fs::path base = cp;
    while (S(tp.lexically_relative(base)).starts_with("..")) base = base.parent_path();
    for (fs::path at = cp; at != base; at = at.parent_path()) word = join(word, "..");
    if (g.Chance(10)) word = join(".", word), how += " dot";
    std::string at = S(base);
    for (const fs::path& part : tp.lexically_relative(base))
      if (S(part) != ".") down.push_back(at = Join(at, S(part)));
  }
  for (std::size_t i = 0; i < down.size(); ++i) {
    bool last = i + 1 == down.size();
    if (std::error_code ec; !fs::exists(fs::symlink_status(P(down[i]), ec))) {  // no entry yet: as spelled
      how += " new";
      word = join(word, Name(P(down[i])));
      continue;
    }
    std::optional<std::string> f = Form(g, t, down[i], how);
    if (!f) return std::nullopt;
    word = join(word, *f);
    // Now and then a step into a directory and out again, which the rules
    // drop before any lookup.
    if (!last && g.Chance(8)) {
      std::vector<std::string> subdirs;
      for (const std::string& d : Entries(down[i]))
        if (Typeable(d) && IsDir(Join(down[i], d))) subdirs.push_back(d);
      if (!subdirs.empty()) word = join(join(word, g.Pick(subdirs)), ".."), how += " in-and-out";
    }
  }
  if (word.empty() || down.empty()) return std::nullopt;
  return word;
}

// ---------------------------------------------------------------------------
// The cases.

std::uint64_t BaseSeed() {
  if (const char* s = std::getenv("VARNO_NAMES_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}() * 1000003ull + static_cast<std::uint64_t>(std::time(nullptr));
}

int CaseCount(int default_count) {
  if (std::getenv("VARNO_NAMES_SEED")) return 1;
  if (const char* s = std::getenv("VARNO_NAMES_CASES")) return std::atoi(s);
  return default_count;
}

// A directory for the trees of the cases, in memory where the host has a
// file system there: a case makes and removes some dozens of entries.
class Trees {
 public:
  Trees() {
    std::error_code ec;
    fs::path base = !kWindows && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("varno-trees-" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~Trees() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A fresh, empty directory for one tree; the one before is removed.
  fs::path Next() {
    std::error_code ec;
    if (made_ > 0) fs::remove_all(path_ / ("varno-tree-" + std::to_string(made_)), ec);
    fs::path p = path_ / ("varno-tree-" + std::to_string(++made_));
    fs::create_directory(p);
    return p;
  }

 private:
  fs::path path_;
  int made_ = 0;
};

struct Made {
  Tree tree;
  std::string cwd;
  std::vector<std::string> cwds;  // where a run may start: the directories learnt
};

// A tree of a case, with what the layer shows in each directory. Of the
// many directories of a long numbered family, a few are learnt.
void Make(Generator& g, const fs::path& root, const fs::path& scratch, Made& m) {
  m.tree = Tree{};
  m.tree.root = fs::canonical(root);
  m.tree.dirs.push_back(S(m.tree.root));
  int next_id = 1;
  bool big = g.Chance(4);
  Grow(g, m.tree, m.tree.root, 0, next_id, big);
  Link(g, m.tree);
  std::vector<std::string> learnt;
  for (const std::string& d : m.tree.dirs) {
    bool numbered = std::isdigit(static_cast<unsigned char>(d.back())) && Name(P(d)).find('_') != std::string::npos;
    if (!numbered || g.Chance(100 / 12 + 1) || d.ends_with("10") || d.ends_with("100")) learnt.push_back(d);
  }
  Learn(m.tree, learnt, scratch);
  std::vector<std::string> cwds;
  for (const std::string& d : learnt)
    if (m.tree.cwd.count(d)) cwds.push_back(d);
  m.cwds = cwds;
  m.cwd = g.Pick(cwds);
}

// What the layer shows is one entry's alone: in each directory no two
// entries share a DOS name, and an alias is no other entry's own name;
// and every directory has a DOS path, whatever its siblings.
void CheckShownNames(const Tree& t, std::ostringstream& problems) {
  // A run can start in any directory: its DOS path has a name for each.
  for (const std::string& d : t.no_cwd) problems << "no DOS current directory in " << d << "\n";
  std::map<std::string, std::map<std::string, std::string>> by_dir;  // dir: DOS name: entry
  for (const auto& [path, dos] : t.dos) {
    std::string dir = S(P(path).parent_path()), name = Name(P(path));
    auto [it, fresh] = by_dir[dir].emplace(dos, name);
    if (!fresh)
      problems << "two entries shown as " << dos << " in " << dir << ": " << it->second << ", " << name << "\n";
  }
  for (const auto& [dir, shown] : by_dir)
    for (const auto& [dos, name] : shown)
      for (const std::string& other : Entries(dir))
        if (dos != Upper(name) && other != name && Upper(other) == dos &&
            !std::count_if(shown.begin(), shown.end(), [&](const auto& s) { return s.second == other; }))
          problems << name << " is shown as " << dos << ", the name of " << other << " in " << dir << "\n";
}

// A random word for the answer file or the mail-merge file: an entry of the
// tree, or a new name beside them.
std::optional<std::string> Word(Generator& g, const Made& m, bool for_target, std::string& how) {
  const Tree& t = m.tree;
  std::vector<std::string> all;
  for (const std::string& d : t.dirs)
    if (t.cwd.count(d) || d == S(t.root))
      for (const std::string& e : Entries(d)) all.push_back(Join(d, e));
  int pick = g.R(10);
  if (pick < 5 && !t.files.empty()) {
    // Files of the working directory first: they are the usual names.
    std::vector<std::string> here;
    for (const std::string& f : t.files)
      if (P(f).parent_path() == P(m.cwd)) here.push_back(f);
    return Type(g, t, m.cwd, here.empty() || g.Chance(40) ? g.Pick(t.files) : g.Pick(here), how);
  }
  if (pick < 8 || !for_target) return all.empty() ? std::nullopt : Type(g, t, m.cwd, g.Pick(all), how);
  static const std::vector<std::string> fresh = {"new.mm", "NEW.MM",   "newname_long", "Data",
                                                 "dAtA",   "LONGD~99", "OUT.MM",       "verylongdirectoryname2"};
  std::vector<std::string> dirs, long_dirs;
  for (const std::string& d : t.dirs) {
    if (t.cwd.count(d)) dirs.push_back(d);
    std::string n = Name(P(d));
    if (d != S(t.root) && n.size() > 11 && n.find('.') == std::string::npos && FullForm(n)) long_dirs.push_back(d);
  }
  if (!long_dirs.empty() && g.Chance(30)) {
    // Into a directory that is not there, whose DOS form is that of one
    // that is: the name reaches no directory.
    std::string d = g.Pick(long_dirs), n = Name(P(d));
    n.back() = n.back() == '9' ? '8' : '9';
    if (!fs::exists(fs::symlink_status(P(Join(S(P(d).parent_path()), n))))) {
      how += " missing-twin-dir";
      return Type(g, t, m.cwd, Join(Join(S(P(d).parent_path()), n), g.Pick(fresh)), how);
    }
  }
  return Type(g, t, m.cwd, Join(g.Pick(dirs), g.Pick(fresh)), how);
}

struct Tally {
  int cases = 0, checked = 0, failures = 0;
};

// Puts a tree back as a snapshot had it, after a run changed one entry.
void Restore(const fs::path& root, const std::map<std::string, std::string>& before) {
  std::error_code ec;
  for (const auto& [name, what] : Snapshot(root))
    if (!before.count(name)) fs::remove_all(root / P(name), ec);
  auto now = Snapshot(root);
  for (const auto& [name, what] : before) {
    if (now.count(name) && now.at(name) == what) continue;
    fs::path p = root / P(name);
    fs::remove_all(p, ec);
    if (what == "D")
      fs::create_directory(p, ec);
    else if (what.starts_with("L "))
      fs::create_symlink(P(what.substr(2)), p, ec);
    else
      std::ofstream(p, std::ios::binary) << what.substr(2);
  }
}

// Runs on one tree before the next is made: making and learning a tree
// costs more than a run.
constexpr int kRunsPerTree = 4;

void RunCases(const char* what, Runner runner, int default_count, int percent_three_words = 40) {
  std::uint64_t base = BaseSeed();
  int count = CaseCount(default_count);
  TempDir scratch("varno-names");
  Trees trees;
  Tally tally;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i * kRunsPerTree < count && tally.failures < 5; ++i) {
    std::uint64_t seed = base + static_cast<std::uint64_t>(i);
    Generator g(seed);
    Made m;
    Make(g, trees.Next(), scratch.path(), m);
    std::ostringstream shown;
    CheckShownNames(m.tree, shown);
    for (int run = 0; run < kRunsPerTree && tally.failures < 5; ++run) {
      std::ostringstream problems;
      problems << shown.str();
      shown.str("");
      m.cwd = g.Pick(m.cwds);
      std::string how_a = "answers:", how_m = "target:";
      std::optional<std::string> a = Word(g, m, false, how_a), t = Word(g, m, true, how_m);
      ++tally.cases;
      if (!a || !t) continue;
      std::vector<std::string> words = {*a, *t};
      if (g.Chance(percent_three_words)) {
        static const std::vector<std::string> options = {"-a", "-s", "-as", "a", "-A"};
        words.insert(words.begin(), g.Pick(options));
      }
      auto before = Snapshot(m.tree.root);
      bool unknown = false;
      Expected e = Expect(m.tree, m.cwd, words, before, unknown);
      if (unknown) continue;
      Outcome o = runner(words, P(m.cwd), scratch.path());
      auto after = Snapshot(m.tree.root);
      ++tally.checked;
      if (e.loose) {
        if (o.status != 1 || !o.console.starts_with(e.console))
          problems << "a name that reaches no entry (ambiguous, or written only through a link): the run went on\n";
      } else {
        if (o.status != e.status) problems << "status " << o.status << ", expected " << e.status << "\n";
        if (o.console != e.console) problems << "console:\n" << o.console << "\nexpected:\n" << e.console << "\n";
      }
      if (after != e.after) {
        problems << "the tree afterwards differs:\n";
        for (const auto& [name, what] : after)
          if (!e.after.count(name) || e.after.at(name) != what) problems << "  got " << name << "  " << what << "\n";
        for (const auto& [name, what] : e.after)
          if (!after.count(name) || after.at(name) != what) problems << "  expected " << name << "  " << what << "\n";
      }
      if (!problems.str().empty()) {
        ++tally.failures;
        // What kind of fault: another entry read or changed is the worst; a
        // refusal where the rules name an entry leaves the tree as it was.
        bool other_changed = after != e.after && after != before;
        bool other_read = o.status == 0 && e.status == 0 && after != e.after;
        if (other_changed || other_read)
          problems << "=> ANOTHER ENTRY WAS REACHED\n";
        else if (o.status != 0 && e.status == 0 && after == before)
          problems << "=> refused a name that the rules give an entry\n";
        std::ostringstream words_shown;
        for (const std::string& w : words) words_shown << " '" << w << "'";
        ADD_FAILURE() << what << " tree " << i << " run " << run << ": VARNO_NAMES_SEED=" << seed << " replays it\n"
                      << "in " << m.cwd << ":  varno" << words_shown.str() << "\n"
                      << how_a << "\n"
                      << how_m << "\n"
                      << problems.str() << "the tree before:\n"
                      << Describe(before);
      }
      Restore(m.tree.root, before);
      if (Snapshot(m.tree.root) != before) break;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %d cases from seed %llu, %d checked, %.2f s\n", what, tally.cases,
              static_cast<unsigned long long>(base), tally.checked, seconds);
  EXPECT_GT(tally.checked, tally.cases / 2) << "the generator made too few cases that the model could judge";
}

// Siblings that come and go beside an entry: names that share its prefix,
// its name in another case, longer and shorter names; and some of those
// that were there go. None takes the entry's shown name in another case,
// which would name that new entry by its own spelling.
void Mutate(Generator& g, const std::string& entry, const std::string& shown, const std::string& cwd) {
  fs::path p = P(entry);
  std::string name = Name(p), dir = S(p.parent_path());
  std::vector<std::string> fresh = {
      name + "0", name + "_new", name.substr(0, std::min<std::size_t>(6, name.size())), name.substr(0, 1) + "zzzzzzzzz",
      "0" + name, name + "~1"};
  if (!kWindows) fresh.insert(fresh.end(), {Upper(name), g.MixedCase(name)});
  for (int i = 0; i < 12; ++i)
    fresh.push_back(name.substr(0, std::min<std::size_t>(1 + static_cast<std::size_t>(g.R(8)), name.size())) +
                    std::to_string(g.R(200)));
  for (const std::string& e : Entries(dir)) {
    if (e == name || !g.Chance(40)) continue;
    if (std::string gone = Join(dir, e); cwd == gone || cwd.starts_with(gone + "/")) continue;  // where the run starts
    std::error_code ec;
    fs::remove_all(P(Join(dir, e)), ec);
  }
  for (const std::string& f : fresh) {
    if (SameIgnoringCase(f, shown) || f == name || !g.Chance(60)) continue;
    // Windows names are characters: a cut through one is no name there.
    if (kWindows && std::any_of(f.begin(), f.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
      continue;
    fs::path q = P(Join(dir, f));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(q))) continue;
    if (g.Chance(30))
      fs::create_directory(q, ec);
    else
      std::ofstream(q, std::ios::binary) << Answers("sibling");
  }
}

// The word that reaches a file through a shown name: the file's own, or
// that of its directory.
std::optional<std::string> ThroughShown(Generator& g, const Made& m, const std::string& entry, const std::string& file,
                                        std::string& how) {
  const std::string& shown = m.tree.dos.at(entry);
  std::string parent = S(P(entry).parent_path());
  std::string word;
  if (parent != m.cwd) {
    std::optional<std::string> up = Type(g, m.tree, m.cwd, parent, how);
    if (!up) return std::nullopt;
    word = *up + "\\";
  }
  word += g.Chance(70) ? shown : g.MixedCase(shown);
  if (file != entry) word += "\\" + Name(P(file));
  // Only a word that the model takes to the file: a form of the way there
  // may name a twin instead.
  Named n = Resolve(m.tree, m.cwd, word);
  std::error_code ec;
  if (n.how != Named::Entry || !fs::equivalent(P(n.path), P(file), ec)) return std::nullopt;
  return word;
}

TEST(NamesModel, AShownNameKeepsItsEntry) {
  std::uint64_t base = BaseSeed();
  int count = CaseCount(kCases / 3);
  TempDir scratch("varno-names");
  Trees trees;
  const std::string out = S(fs::canonical(scratch.path())) + "/o.mm";
  const std::string probe = S(fs::canonical(scratch.path())) + "/probe.txt";
  std::ofstream(P(probe), std::ios::binary) << Answers("probe");
  int made = 0, checked = 0, failures = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count && failures < 5; ++i, ++made) {
    std::uint64_t seed = base + static_cast<std::uint64_t>(i);
    Generator g(seed);
    Made m;
    Make(g, trees.Next(), scratch.path(), m);
    // An entry shown under an alias, and a file that it reaches.
    std::vector<std::pair<std::string, std::string>> aliased;
    for (const auto& [entry, shown] : m.tree.dos) {
      if (shown == Upper(Name(P(entry))) || !fs::exists(P(entry))) continue;
      if (IsFile(entry) && !fs::is_symlink(P(entry))) aliased.emplace_back(entry, entry);
      if (IsDir(entry) && m.tree.tag.count(entry + "/in.txt")) aliased.emplace_back(entry, entry + "/in.txt");
    }
    if (aliased.empty()) continue;
    auto [entry, file] = g.Pick(aliased);
    const std::string shown = m.tree.dos.at(entry);
    std::string how;
    std::optional<std::string> word = ThroughShown(g, m, entry, file, how);
    if (!word || BadName(*word, m.tree.cwd.at(m.cwd))) continue;
    ++checked;
    std::ostringstream problems;
    const std::string tag = TagOf(m.tree, file);
    auto read = [&](const char* when) {
      std::filesystem::remove(P(out));
      Outcome o = RunInProcess({*word, out}, P(m.cwd), scratch.path());
      std::string got = ReadFile(P(out));
      bool unfound =
          o.status == 1 && o.console == kBanner + "ERROR: Unable to locate source file [" + Upper(*word) + "].\r\n";
      if (got != Records(tag) && !unfound)
        problems << when << ": read " << (got.empty() ? "nothing" : got) << " (status " << o.status << ")\n"
                 << o.console << "\n";
      return !unfound;
    };
    if (!read("as shown")) problems << "as shown: found nothing\n";
    Mutate(g, entry, shown, m.cwd);
    read("after siblings came and went");
    // Appended to through the name: that file grows, or a new file of the
    // name typed is made, or the run stops; nothing else changes.
    auto before = Snapshot(m.tree.root);
    Outcome o = RunInProcess({"-a", probe, *word}, P(m.cwd), scratch.path());
    auto after = Snapshot(m.tree.root);
    auto grown = before;
    grown[Rel(m.tree, file, true)] += Records("probe");
    bool made = false;
    if (after != grown && after.size() == before.size() + 1 && o.status == 0) {
      for (const auto& [name, what] : after)
        if (!before.count(name) && what == "F " + Records("probe")) made = true;
      auto without = after;
      std::erase_if(without, [&](const auto& kv) { return !before.count(kv.first); });
      made = made && without == before;
    }
    bool refused = o.status == 1 && after == before;
    if (after != grown && !made && !refused)
      problems << "appending through it changed another entry (status " << o.status << ")\n" << o.console << "\n";
    if (!problems.str().empty()) {
      ++failures;
      ADD_FAILURE() << "case " << i << ": VARNO_NAMES_SEED=" << seed << " replays it\n"
                    << "in " << m.cwd << ": " << entry << " shown as " << shown << ", typed '" << *word << "'" << how
                    << "\n"
                    << problems.str() << "the tree afterwards:\n"
                    << Describe(Snapshot(m.tree.root));
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("shown names: %d cases from seed %llu, %d checked, %.2f s\n", made, static_cast<unsigned long long>(base),
              checked, seconds);
  EXPECT_GT(checked, made / 4) << "the generator made too few aliases";
}

TEST(NamesModel, OnlyTheEntryNamedIsReadOrChanged) { RunCases("in-process", RunInProcess, kCases); }

#ifndef _WIN32
TEST(NamesModel, TheBinaryAgrees) { RunCases("binary", RunBinary, 200); }
#endif

#ifndef _WIN32
// ---------------------------------------------------------------------------
// Another user changes the tree between two host calls of a run, the
// lookup's own included, at a step the seed chooses: a directory renamed
// or moved (the working directory's ancestors too), an entry planted under
// another's alias or a case form of its name, a link flipped, a mode bit
// changed, the listing right taken from a directory. Whatever the change,
// no file but the one that the rules named at the run's start is changed,
// and a new file lands only in that file's directory (both by identity);
// a change to the working directory's ancestors alone (their listing, their
// aliases) does not change how the run ends. Modes only bind a user other
// than root: as root, the cases run as `nobody` in a child.
namespace adversary {

using Id = std::pair<dev_t, ino_t>;
Id IdOf(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

enum Change { Move, Plant, Flip, Mode, Listing, kChanges };
constexpr const char* kChangeNames[] = {"move", "plant", "flip", "mode", "listing"};
constexpr const char* kCallNames[] = {"OpenDirectory", "List",  "Has",  "Stat",     "Open",
                                      "Identify",      "Lands", "Lock", "Truncate", "Remove"};
static_assert(std::size(kCallNames) == dos::kHostCalls);

struct Schedule {
  Generator* g = nullptr;
  Made* m = nullptr;
  int at = 0, calls = 0;
  Change change = Move;
  bool done = false, unjudged = false;
  bool ancestors_only = false;  // the change touched only the working directory's ancestors
  std::string what;
  std::set<Id> planted;
  Id removed;  // a file that the change itself removed
  // A change made before the run first looks a name up is one the run
  // started with: what the rules name on the tree just after it may be
  // reached instead (a plant or a flip; a move or a mode leaves the names).
  const std::vector<std::string>* words = nullptr;
  struct Named {
    std::string path, bytes;  // empty: nothing may change
    Id id, dir;
    bool made = false;      // a new file may be made in `dir`
    std::string records;    // what the answer file named gives, the last of `bytes`
    bool one_file = false;  // the two words name one file, or may
  } later, later_target;    // the second: the answer file found before the change
  std::string source;       // the answer file's host path at the start
  std::string target_dir;   // the directory of the target's word at the start
};
Schedule* now = nullptr;
const std::string kPlanted = Answers("planted");
long reached[dos::kHostCalls] = {};  // host calls met, by kind, over every schedule

bool Under(const std::string& p, const std::string& dir) { return p == dir || p.starts_with(dir + "/"); }

// What the rules name for the run's words on the tree as it is now.
Schedule::Named NamedNow(const Made& m, const std::vector<std::string>& words, bool& unknown) {
  Schedule::Named n;
  auto snap = Snapshot(m.tree.root);
  Expected e = Expect(m.tree, m.cwd, words, snap, unknown);
  if (unknown) return n;
  Named a = Resolve(m.tree, m.cwd, words[words.size() - 2]);
  if (a.how == Named::Entry && IsFile(a.path)) n.records = Records(TagOf(m.tree, a.path));
  n.one_file = e.loose || e.console.find("File already open") != std::string::npos;
  for (const auto& [name, what] : e.after)
    if (!snap.count(name) || snap.at(name) != what) n.path = name;
  if (n.path.empty()) return n;
  const fs::path p = m.tree.root / P(n.path);
  n.id = IdOf(p);
  n.dir = IdOf(p.parent_path());
  n.bytes = e.after.at(n.path).substr(2);
  n.made = e.status == 0 && !e.loose;
  if (!n.bytes.ends_with(n.records)) n.records.clear();
  return n;
}
void Rename() {
  try {
    bool unknown = false;
    now->later = NamedNow(*now->m, *now->words, unknown);
    now->unjudged |= unknown;
    if (!now->source.empty()) {
      std::vector<std::string> words = *now->words;
      words[words.size() - 2] = now->source;
      now->later_target = NamedNow(*now->m, words, unknown);
      // The answer file found before the change, the target after it, in
      // a form that the model takes for the same name.
      now->unjudged |= now->later_target.one_file;
    }
  } catch (const std::exception&) {
    // The model's paths moved away (the working directory's too): a case
    // that the model cannot judge.
    now->unjudged = true;
  }
}

void Act() {
  Schedule& s = *now;
  Generator& g = *s.g;
  const Tree& t = s.m->tree;
  const std::string& cwd = s.m->cwd;
  std::vector<std::string> dirs(t.dirs.begin() + 1, t.dirs.end()), ancestors;
  for (const std::string& d : t.dirs)
    if (d != cwd && Under(cwd, d)) ancestors.push_back(d);
  auto pick_dir = [&](bool with_root) {
    std::vector<std::string> from = with_root ? t.dirs : dirs;
    if (!ancestors.empty() && g.Chance(50)) from = ancestors;
    if (!with_root) std::erase(from, S(t.root));
    return from.empty() ? std::string() : g.Pick(from);
  };
  std::error_code ec;
  s.done = true;
  switch (s.change) {
    case Move: {
      std::string d = pick_dir(false);
      if (d.empty()) break;
      std::vector<std::string> into;
      for (const std::string& o : t.dirs)
        if (!Under(o, d)) into.push_back(o);
      std::string to = g.Pick(into), name = Name(P(d));
      std::string as = g.Chance(30) ? g.MixedCase(name) : g.Chance(50) ? name : "moved";
      fs::rename(P(d), P(Join(to, as)), ec);
      s.what = "moved " + d + " to " + Join(to, as);
      // What the model knows of the entries moved is theirs at the new
      // place, but the alias of the one moved (its siblings are others).
      const std::string moved = Join(to, as);
      auto place = [&](const std::string& p) { return Under(p, d) ? moved + p.substr(d.size()) : p; };
      std::map<std::string, std::string> dos;
      for (const auto& [entry, shown] : s.m->tree.dos)
        if (entry != d) dos[place(entry)] = shown;
      s.m->tree.dos = dos;
      std::map<std::string, std::string> tags;
      for (const auto& [file, tag] : s.m->tree.tag) tags[place(file)] = tag;
      s.m->tree.tag = tags;
      s.source = place(s.source);
      // A directory listed before the move and renamed beside the target:
      // the run may see its name free, and make a file of it.
      if (S(P(d).parent_path()) == s.target_dir || Under(cwd, d)) s.unjudged = true;
      if (Under(cwd, d)) {
        std::string at = place(cwd);
        s.m->tree.cwd[at] = s.m->tree.cwd.at(cwd);
        // ".." is the parent held from the start: the model goes by paths.
        for (const std::string& w : *s.words) s.unjudged |= w.find("..") != std::string::npos;
        s.m->cwd = at;
      }
      Rename();
      break;
    }
    case Plant: {
      if (!t.files.empty() && g.Chance(25)) {
        // Another file moved over a file's name.
        std::string f = g.Pick(t.files);
        if (fs::is_symlink(P(f), ec) || !fs::is_regular_file(P(f), ec)) break;
        fs::path q = P(f).parent_path() / ".planted";
        std::ofstream(q, std::ios::binary) << kPlanted;
        s.removed = IdOf(P(f));
        s.planted.insert(IdOf(q));
        fs::rename(q, P(f), ec);
        s.m->tree.tag[S(fs::canonical(P(f), ec))] = "planted";
        s.what = "a file moved over " + f;
        Rename();
        break;
      }
      std::vector<std::pair<std::string, std::string>> shown(t.dos.begin(), t.dos.end());
      if (shown.empty()) break;
      if (!ancestors.empty() && g.Chance(40)) {
        std::erase_if(shown, [&](const auto& e) {
          return std::find(ancestors.begin(), ancestors.end(), e.first) == ancestors.end();
        });
        if (!shown.empty())
          s.ancestors_only = true;
        else
          shown.assign(t.dos.begin(), t.dos.end());
      }
      auto [entry, dos] = g.Pick(shown);
      std::string name = Name(P(entry)), dir = S(P(entry).parent_path());
      std::string as = dos != Upper(name) && g.Chance(60) ? dos : g.Chance(50) ? Upper(name) : g.MixedCase(name);
      fs::path q = P(Join(dir, as));
      if (fs::exists(fs::symlink_status(q, ec))) {
        s.ancestors_only = false;
        break;
      }
      if (g.Chance(30)) {
        fs::create_directory(q, ec);
      } else {
        std::ofstream(q, std::ios::binary) << kPlanted;
        s.planted.insert(IdOf(q));
        s.m->tree.tag[S(fs::canonical(q, ec))] = "planted";
      }
      s.what = "planted " + S(q) + " beside " + name;
      Rename();
      break;
    }
    case Flip: {
      if (t.links.empty()) break;
      std::string l = g.Pick(t.links);
      fs::remove(P(l), ec);
      int to = g.R(3);
      std::string target = to == 0 && !t.files.empty() ? g.Pick(t.files) : to == 1 ? g.Pick(t.dirs) : "nowhere";
      fs::create_symlink(P(target), P(l), ec);
      s.what = "link " + l + " now to " + target;
      Rename();
      break;
    }
    case Mode: {
      bool file = !t.files.empty() && g.Chance(60);
      std::string p = file ? g.Pick(t.files) : pick_dir(false);
      if (p.empty() || fs::is_symlink(P(p), ec)) break;
      static const fs::perms file_modes[] = {fs::perms::owner_write, fs::perms::owner_read, fs::perms::none};
      static const fs::perms dir_modes[] = {fs::perms::owner_read | fs::perms::owner_exec,
                                            fs::perms::owner_write | fs::perms::owner_exec};
      fs::perms mode = file ? file_modes[g.R(3)] : dir_modes[g.R(2)];
      fs::permissions(P(p), mode, ec);
      s.what = "mode " + std::to_string(static_cast<int>(mode)) + " on " + p;
      break;
    }
    default: {
      std::string d = pick_dir(true);
      if (d.empty()) break;
      s.ancestors_only = std::find(ancestors.begin(), ancestors.end(), d) != ancestors.end();
      // Not yet held: with the parent unlisted, a working directory that
      // needs an alias loses a typed spelling of a name in it to a case twin
      // ("In.txT" beside "IN.TXT"), and the run stops.
      if (auto shown = t.dos.find(cwd);
          d == S(P(cwd).parent_path()) && shown != t.dos.end() && shown->second != Upper(Name(P(cwd))))
        s.ancestors_only = false;
      fs::permissions(P(d), fs::perms::owner_write | fs::perms::owner_exec, ec);
      s.what = "listing taken from " + d;
      break;
    }
  }
}

void Meanwhile(dos::HostCall call) {
  ++reached[static_cast<int>(call)];
  if (now && !now->done && ++now->calls == now->at) Act();
}

// Every mode as the tree had it, so that the files can be read and put back.
void Reopen(const fs::path& dir) {
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, ec);
  for (auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_symlink(ec)) continue;
    if (e.is_directory(ec))
      Reopen(e.path());
    else
      fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, ec);
  }
}

// Every regular file of the tree by identity, with its bytes; every
// directory by identity.
struct Ids {
  std::map<Id, std::string> files;
  std::map<Id, std::string> dirs;  // its path, to show
};
Ids Take(const fs::path& root) {
  Ids ids;
  ids.dirs[IdOf(root)] = S(root);
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink()) continue;
    if (e.is_directory())
      ids.dirs[IdOf(e.path())] = S(e.path());
    else if (e.is_regular_file())
      ids.files[IdOf(e.path())] = ReadFile(e.path());
  }
  return ids;
}

int RunSchedules(int count) {
  std::uint64_t base = BaseSeed();
  // Spelled as DOS spells it, so that the lookup never lists the shared
  // temporary directory, whose entries other tests change meanwhile.
  TempDir scratch{TempDir::DosNamed{}};
  Trees trees;
  int schedules = 0, changed = 0, failures = 0, unjudged = 0;
  int by_change[kChanges] = {};
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; schedules < count && failures < 5; ++i) {
    std::uint64_t seed = base + static_cast<std::uint64_t>(i);
    Generator g(seed);
    Made m;
    Make(g, trees.Next(), scratch.path(), m);
    for (int run = 0; run < kRunsPerTree && failures < 5; ++run) {
      m.cwd = g.Pick(m.cwds);
      std::string how_a = "answers:", how_m = "target:";
      std::optional<std::string> a = Word(g, m, false, how_a), t = Word(g, m, true, how_m);
      if (!a || !t) continue;
      std::vector<std::string> words = {*a, *t};
      if (g.Chance(50)) words.insert(words.begin(), g.Chance(80) ? "-a" : "-as");
      auto before = Snapshot(m.tree.root);
      bool unknown = false;
      Expected e = Expect(m.tree, m.cwd, words, before, unknown);
      if (unknown) continue;
      // What the rules name at the start: the one entry that the run may
      // change (by identity), its directory, and the bytes it may end with.
      const Schedule::Named first = NamedNow(m, words, unknown);
      const std::string& target = first.path;
      const Ids ids = Take(m.tree.root);

      Schedule s;
      s.g = &g;
      s.m = &m;
      s.at = 1 + g.R(30);
      s.change = static_cast<Change>(g.R(kChanges));
      s.words = &words;
      if (Named a = Resolve(m.tree, m.cwd, words[words.size() - 2]); a.how == Named::Entry) s.source = a.path;
      s.target_dir = S(P(Resolve(m.tree, m.cwd, words.back()).path).parent_path());
      const auto dos_names = m.tree.dos;
      const auto cwds = m.tree.cwd;
      const auto tags = m.tree.tag;
      const std::string cwd = m.cwd;
      now = &s;
      Outcome o = RunHooked(words, P(m.cwd), scratch.path(), Meanwhile);
      now = nullptr;
      m.tree.dos = dos_names;
      m.tree.cwd = cwds;
      m.tree.tag = tags;
      m.cwd = cwd;
      Reopen(m.tree.root);
      ++schedules;
      unjudged += s.unjudged;
      if (!s.what.empty()) ++changed, ++by_change[s.change];
      const Ids after = Take(m.tree.root);

      std::ostringstream problems;

      int made = 0, unsure = 0;
      // The answer file may be found before the change and the target
      // after it, or the other way round.
      auto as = [&](const Schedule::Named& n, const std::string& bytes) {
        std::string base = n.bytes.substr(0, n.bytes.size() - n.records.size());
        return !n.path.empty() &&
               (bytes == n.bytes || bytes == base + first.records || bytes == base + s.later.records);
      };
      auto reached = [&](const Id& id, const std::string& bytes) {
        return (first.id == id && as(first, bytes)) || (s.later.id == id && as(s.later, bytes)) ||
               (s.later_target.id == id && as(s.later_target, bytes));
      };
      for (const auto& [id, bytes] : after.files) {
        if (s.planted.count(id)) {
          if (bytes != kPlanted && !reached(id, bytes) && !(s.unjudged && ++made))
            problems << "a planted file changed: " << bytes << "\n";
        } else if (auto was = ids.files.find(id); was != ids.files.end()) {
          if (bytes != was->second && s.unjudged)
            ++unsure;
          else if (bytes != was->second && !reached(id, bytes))
            problems << (id == first.id ? "the target" : "another file") << " changed: " << bytes << "\n";
        } else {
          // A new file: the one the rules named, made where they named it.
          ++made;
          std::string where;
          for (auto& f : fs::recursive_directory_iterator(m.tree.root))
            if (!f.is_symlink() && IdOf(f.path()) == id) where = S(f.path());
          const Id dir = IdOf(P(where).parent_path());
          // Unjudged, still no file but one new one and the target change.
          bool as_named = s.unjudged || (first.made && dir == first.dir && as(first, bytes)) ||
                          (s.later.made && dir == s.later.dir && as(s.later, bytes)) ||
                          (s.later_target.made && dir == s.later_target.dir && as(s.later_target, bytes));
          if (!as_named)
            problems << "a file made where the rules named none, or of other bytes: " << where << ": " << bytes << "\n";
        }
      }
      if (made > 1) problems << made << " files made\n";
      // Unjudged, the run still changes one entry at most: one file
      // changed or removed, or made, or removed and made again.
      for (const auto& [id, bytes] : ids.files)
        if (!after.files.count(id) && id == s.removed)
          continue;
        else if (!after.files.count(id) && s.unjudged)
          ++unsure;
        else if (!after.files.count(id) && id != first.id && id != s.later.id && id != s.later_target.id)
          problems << "a file removed that the rules did not name (" << bytes << ")\n";
      // Only where no word walks through the ancestors: there an alias or
      // an unlisted directory may leave a word nothing to reach.
      const bool through = std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return Absolute(w) || w.find("..") != std::string::npos;
      });
      if (unsure > 1) problems << unsure << " files changed or removed\n";
      if (s.ancestors_only && !through && o.status != e.status && !e.loose)
        problems << "status " << o.status << ", expected " << e.status
                 << ": the run failed for its working directory's ancestors alone\n"
                 << o.console << "\n";
      if (!problems.str().empty()) {
        ++failures;
        std::ostringstream words_shown;
        for (const std::string& w : words) words_shown << " '" << w << "'";
        ADD_FAILURE() << "adversary tree " << i << " run " << run << ": VARNO_NAMES_SEED=" << seed << " replays it\nin "
                      << m.cwd << ":  varno" << words_shown.str() << "\n"
                      << how_a << "\n"
                      << how_m << "\n"
                      << "before host call " << s.at << ": " << (s.what.empty() ? "nothing" : s.what) << "\n"
                      << "the rules named: " << (target.empty() ? "nothing" : target) << " (status " << e.status
                      << "), the run ended " << o.status << "\n"
                      << problems.str() << o.console << "\nthe tree before:\n"
                      << Describe(before);
      }
      Restore(m.tree.root, before);
      if (Snapshot(m.tree.root) != before) break;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("adversary: %d schedules from seed %llu, %d changed the tree, %d unjudged, %.2f s\n", schedules,
              static_cast<unsigned long long>(base), changed, unjudged, seconds);
  if (std::getenv("VARNO_NAMES_SEED")) return failures;
  for (int k = 0; k < dos::kHostCalls; ++k) {
    std::printf("  %-14s %ld calls\n", kCallNames[k], reached[k]);
    // The program deletes a file before it makes one of that name: its
    // create never cuts an existing file.
    if (static_cast<dos::HostCall>(k) == dos::HostCall::Truncate) continue;
    EXPECT_GT(reached[k], 0) << "no schedule met a host call of kind " << kCallNames[k];
  }
  for (int c = 0; c < kChanges; ++c)
    EXPECT_GT(by_change[c], 0) << "no schedule made a change of kind " << kChangeNames[c];
  EXPECT_GT(changed, schedules / 2) << "too few schedules changed the tree";
  EXPECT_LT(unjudged, schedules / 4) << "the model judged too few schedules";
  return failures;
}

}  // namespace adversary

TEST(NamesModel, AChangeBetweenTwoHostCallsReachesNoOtherEntry) {
  const int count = CaseCount(kCases);
  if (geteuid() != 0) {
    adversary::RunSchedules(count);
    return;
  }
  // Root reads and lists whatever the modes say: the cases run as nobody.
  std::fflush(stdout);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    adversary::RunSchedules(count);
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
      << "the cases as nobody failed (above), status " << wstatus;
}
#endif

}  // namespace
}  // namespace varno::testing
