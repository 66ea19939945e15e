// The host layer on Windows, under the conformance suite.
#include <windows.h>
#undef GetCurrentDirectory  // the Windows macro would rename the DOS call

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dos/win32/win32_dos.hpp"
#include "tests/dos_conformance.hpp"
#include "tests/temp_dir.hpp"

namespace dos {
namespace {

class Windows final : public Implementation {
 public:
  Dos& dos() override { return dos_; }
  void MakeReadOnly(const std::string& name) override { SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY); }
  void MakeDirectory(const std::string& name) override { std::filesystem::create_directory(name); }
  // Another program's new file takes the old one's name.
  bool ReplaceBehind(const std::string& name, const std::string& bytes) override {
    std::ofstream("replacement", std::ios::binary) << bytes;
    return MoveFileExA("replacement", name.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  ~Windows() override {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.dir().path()))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the directory can go
  }

 public:
  static char** Argv() {
    static char name[] = "varno";
    static char* argv[] = {name, nullptr};
    return argv;
  }

 private:
  varno::testing::WorkingDir dir_;  // first: the layer starts inside it
  Win32Dos dos_{1, Argv()};
};

const Maker kWindows{"Windows", [] { return std::unique_ptr<Implementation>(new Windows); }};
const auto kName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Windows, Conformance, ::testing::Values(kWindows), kName);
INSTANTIATE_TEST_SUITE_P(Windows, ConformanceReplaced, ::testing::Values(kWindows), kName);

// The layer's own tests, each in a working directory of its own; the names
// of the files there, as Windows spells them, with their bytes.
class Win32Layer : public ::testing::Test {
 protected:
  using Tree = std::map<std::wstring, std::string>;
  static char** Argv() { return Windows::Argv(); }
  void Put(const std::wstring& name, const std::string& bytes) {
    std::ofstream(std::filesystem::path(name), std::ios::binary) << bytes;
  }
  Tree Here() const {
    Tree tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.dir().path()))
      if (e.is_regular_file())
        tree[e.path().lexically_relative(dir_.dir().path()).wstring()] = varno::testing::ReadFile(e.path());
    return tree;
  }
  std::string Read(const std::string& name) {
    std::uint16_t h = 0, got = 0;
    if (dos_.Open(name, kAccessRead, h)) return "(none)";
    char buffer[256];
    dos_.Read(h, buffer, sizeof buffer, got);
    dos_.Close(h);
    return std::string(buffer, got);
  }
  ~Win32Layer() override {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.dir().path()))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  varno::testing::WorkingDir dir_;
  Win32Dos dos_{1, Argv()};
};

// The room of a file's disk is what this user may still write on the
// file's volume, as Windows counts it for any directory there (a quota
// counted). Other programs may write to the disk between the two asks:
// the answers meet within a share of it.
TEST_F(Win32Layer, FreeRoomIsTheUsersOnTheFilesVolume) {
  Put(L"room.mm", "");
  std::uint16_t h = 0;
  std::uint64_t room = 0;
  ASSERT_EQ(dos_.Open("ROOM.MM", kAccessWrite, h), 0);
  ASSERT_EQ(dos_.FreeOnDisk(h, room), 0);
  ULARGE_INTEGER caller{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(dir_.dir().path().c_str(), &caller, nullptr, nullptr));
  EXPECT_EQ(dos_.Close(h), 0);
  const double windows = static_cast<double>(caller.QuadPart);
  EXPECT_NEAR(static_cast<double>(room), windows, windows / 100);
}

// A file that another program holds is not deleted, whatever sharing it
// allows, delete sharing included: it is refused and kept whole.
TEST_F(Win32Layer, DeleteTakesTheFileWholeOrLeavesIt) {
  for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                      DWORD{FILE_SHARE_DELETE}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    Put(L"held.mm", "old");
    HANDLE other = CreateFileW(L"held.mm", GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(dos_.Delete("HELD.MM"), kAccessDenied);
    CloseHandle(other);
    EXPECT_EQ(Here(), (Tree{{L"held.mm", "old"}}));
  }
  EXPECT_EQ(dos_.Delete("HELD.MM"), 0);
  EXPECT_EQ(Here(), Tree{});
}

// However the run holds a file, even sharing it with anyone, it opens it
// for writing nowhere else: a second writer is refused, and the file keeps
// its bytes. A second reader beside a reader is welcome.
TEST_F(Win32Layer, AFileTheRunHoldsIsWrittenThroughNoOtherHandle) {
  Put(L"held.mm", "old");
  for (std::uint8_t held : {kAccessRead, kAccessWrite, kAccessReadWrite})
    for (std::uint8_t access : {kAccessRead, kAccessWrite, kAccessReadWrite}) {
      SCOPED_TRACE(static_cast<int>(held * 4 + access));
      std::uint16_t first = 0, second = 0;
      ASSERT_EQ(dos_.Open("HELD.MM", kShareDenyNone | held, first), 0);
      const Status opened = dos_.Open("HELD.MM", kShareDenyNone | access, second);
      if (held == kAccessRead && access == kAccessRead) {
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(dos_.Close(second), 0);
      } else if (access != kAccessRead) {
        EXPECT_EQ(opened, kAccessDenied);
        EXPECT_EQ(dos_.GetExtendedError(), kSharingViolation);
      } else if (opened == 0) {
        EXPECT_EQ(dos_.Close(second), 0);  // a reader beside a writer: as the sharing says
      }
      EXPECT_EQ(dos_.Create("HELD.MM", 0, second), kAccessDenied);
      EXPECT_EQ(dos_.Close(first), 0);
      EXPECT_EQ(Here(), (Tree{{L"held.mm", "old"}}));
    }
  std::uint16_t h = 0;
  EXPECT_EQ(dos_.Open("HELD.MM", kShareDenyNone | kAccessWrite, h), 0) << "free again";
  EXPECT_EQ(dos_.Close(h), 0);
}

// A file that another program moves over the name after the layer looked
// at it, and before it opened it, is not used: the open, the create and the
// delete are refused, and the new file is neither emptied nor deleted.
TEST_F(Win32Layer, AFileReplacedBetweenTheLookAndTheOpenIsNotUsed) {
  struct Call {
    const char* what;
    Status (*call)(Win32Dos&, std::uint16_t&);
  };
  const Call calls[] = {
      {"open", [](Win32Dos& d, std::uint16_t& h) { return d.Open("R.TXT", kAccessRead, h); }},
      {"open to write", [](Win32Dos& d, std::uint16_t& h) { return d.Open("R.TXT", kAccessWrite, h); }},
      {"create", [](Win32Dos& d, std::uint16_t& h) { return d.Create("R.TXT", 0, h); }},
      {"delete", [](Win32Dos& d, std::uint16_t&) { return d.Delete("R.TXT"); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    Win32Dos fresh{1, Argv()};  // one that has not seen R.TXT yet
    Put(L"r.txt", "mine");
    fresh.Meanwhile([](HostCall call) {
      if (call != HostCall::Open) return;
      std::ofstream("replacement", std::ios::binary) << "theirs";
      MoveFileExW(L"replacement", L"r.txt", MOVEFILE_REPLACE_EXISTING);
    });
    std::uint16_t h = 0;
    const Status st = c.call(fresh, h);
    if (st == 0 && h != 0) fresh.Close(h);
    EXPECT_EQ(st, kAccessDenied);
    EXPECT_EQ(fresh.GetExtendedError(), kSharingViolation);
    EXPECT_EQ(Here(), (Tree{{L"r.txt", "theirs"}}));
  }
}

// As on DOS, a find for ordinary files and the delete see no hidden or
// system file; an open still reads it.
TEST_F(Win32Layer, HiddenAndSystemFilesAreNotFoundToDelete) {
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                           DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY}}) {
    SCOPED_TRACE(attributes);
    Put(L"out.mm", "old");
    ASSERT_TRUE(SetFileAttributesW(L"out.mm", attributes));
    const DWORD set = GetFileAttributesW(L"out.mm");
    FindData f;
    EXPECT_EQ(dos_.FindFirst("OUT.MM", 0, f), kFileNotFound);
    EXPECT_EQ(dos_.FindFirst("*.MM", 0, f), kFileNotFound);
    EXPECT_EQ(dos_.Delete("OUT.MM"), kFileNotFound);
    EXPECT_EQ(Read("OUT.MM"), "old");
    EXPECT_EQ(GetFileAttributesW(L"out.mm"), set);
    SetFileAttributesW(L"out.mm", FILE_ATTRIBUTE_NORMAL);
  }
}

// A character that the code page lacks is never fitted to one it has: the
// name typed with it reaches nothing, the entry answers to its alias alone,
// and a directory so named works, as the current one too.
TEST_F(Win32Layer, NamesOutsideTheCodePageAreReachedByTheirAliasAlone) {
  const std::wstring omega = L"\u03A9ut.mm";
  Put(L"out.mm", "plain");
  Put(omega, "omega");
  std::string typed = "?ut.mm";  // the omega, as the command line gives it
  EXPECT_EQ(Read(typed), "(none)");
  EXPECT_EQ(Read("\x01"
                 "03A9ut.mm"),
            "(none)");  // the layer's own spelling of it is no DOS name
  std::uint16_t h = 0;
  EXPECT_NE(dos_.Create(typed, 0, h), 0);
  FindData f;
  std::vector<std::string> found;
  for (Status st = dos_.FindFirst("*.MM", 0, f); st == 0; st = dos_.FindNext(f)) found.push_back(f.name);
  ASSERT_EQ(found.size(), 2u);
  std::string alias = found[0] == "OUT.MM" ? found[1] : found[0];
  EXPECT_NE(alias.find('~'), std::string::npos) << alias;
  EXPECT_EQ(Read(alias), "omega");
  EXPECT_EQ(Read("OUT.MM"), "plain");
  EXPECT_EQ(dos_.Delete(alias), 0);
  EXPECT_EQ(Here(), (Tree{{L"out.mm", "plain"}}));

  std::filesystem::create_directory(L"\u03A9dir");
  Put(L"\u03A9dir\\in.txt", "inside");
  std::filesystem::current_path(L"\u03A9dir");
  Win32Dos there(1, Argv());
  std::string cwd;
  ASSERT_EQ(there.GetCurrentDirectory(0, cwd), 0);
  EXPECT_EQ(cwd.find('?'), std::string::npos) << cwd;
  EXPECT_NE(cwd.find('~'), std::string::npos) << cwd;
  std::uint16_t in = 0, got = 0;
  char buffer[16];
  ASSERT_EQ(there.Open("IN.TXT", kAccessRead, in), 0);
  EXPECT_EQ(there.Read(in, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "inside");
  EXPECT_EQ(there.Close(in), 0);
  ASSERT_EQ(there.Create("OUT.MM", 0, in), 0);
  EXPECT_EQ(there.Close(in), 0);
  ASSERT_EQ(there.Open("C:\\" + cwd + "\\IN.TXT", kAccessRead, in), 0) << cwd;
  EXPECT_EQ(there.Close(in), 0);
  std::filesystem::current_path(dir_.dir().path());
  EXPECT_EQ(Here(), (Tree{{L"out.mm", "plain"}, {L"\u03A9dir\\in.txt", "inside"}, {L"\u03A9dir\\OUT.MM", ""}}));
}

// Windows drops trailing dots and blanks of a name on its own; the layer
// reads them as DOS does (OUT. is OUT, "OUT.MM " is OUT.MM) in the probe, the
// delete and the open alike, refuses what DOS would not read so, and
// leaves no stray file.
TEST_F(Win32Layer, TrailingDotsAndBlanksAreReadAsOnDos) {
  Put(L"out", "bare");
  Put(L"out.mm", "dotted");
  EXPECT_EQ(Read("OUT."), "bare");
  EXPECT_EQ(Read("out ."), "bare");
  EXPECT_EQ(Read("OUT.MM "), "dotted");
  EXPECT_EQ(Read("OUT .MM"), "dotted");
  EXPECT_EQ(Read("OUT.."), "(none)");
  EXPECT_EQ(Read("OUT.MM."), "(none)");
  std::uint16_t h = 0;
  EXPECT_EQ(dos_.Open("OUT..", kAccessRead, h), kPathNotFound);
  EXPECT_EQ(dos_.Delete("OUT."), 0);
  EXPECT_EQ(Here(), (Tree{{L"out.mm", "dotted"}}));
  ASSERT_EQ(dos_.Create("NEW.", 0, h), 0);
  EXPECT_EQ(dos_.Close(h), 0);
  EXPECT_EQ(dos_.Create("NEW..", 0, h), kPathNotFound);
  EXPECT_EQ(dos_.Delete("OUT.MM "), 0);
  EXPECT_EQ(Here(), (Tree{{L"NEW", ""}}));
}

// Generated names with trailing blanks and dots, against a model of DOS's
// reading: the probe finds, the create makes and the delete removes the
// entry of the name as DOS reads it, or, where DOS does not read the name
// so, nothing at all; no other file is ever touched or made.
TEST_F(Win32Layer, TrailingDotsAndBlanksAgainstAModel) {
  Put(L"out", "bare");
  Put(L"out.mm", "dotted");
  const Tree before = Here();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  auto blanks = [&] { return std::string(random() % 3 == 0 ? 1 + random() % 2 : 0, ' '); };
  for (int round = 0; round < 200; ++round) {
    const bool fresh = random() % 2;
    std::string base = fresh ? "new" : (random() % 2 ? "out" : "OUT");
    std::string ext = random() % 2 ? "" : random() % 2 ? "mm" : "MM";
    std::string name = base + blanks();
    if (!ext.empty() || random() % 3 == 0) name += "." + ext + blanks();
    for (int dots = static_cast<int>(random() % 4) - 2; dots > 0; --dots) name += ".";
    // The model: trailing blanks of the name and of the extension go, and
    // the dot of an empty extension; what still ends in a dot is no name.
    std::size_t dot = name.find('.');
    std::string b = name.substr(0, dot), e = dot == std::string::npos ? "" : name.substr(dot + 1);
    while (!b.empty() && b.back() == ' ') b.pop_back();
    while (!e.empty() && e.back() == ' ') e.pop_back();
    const std::string read = e.empty() ? b : b + "." + e;
    const bool readable = read.back() != '.';
    SCOPED_TRACE("seed " + std::to_string(seed) + ", name \"" + name + "\"");
    const std::string upper = UpperAscii(read);
    const std::string held = !readable ? "(none)" : upper == "OUT" ? "bare" : upper == "OUT.MM" ? "dotted" : "(none)";
    ASSERT_EQ(Read(name), held);
    if (!fresh) continue;
    Win32Dos run(1, Argv());  // a run of its own, which has deleted nothing yet
    std::uint16_t h = 0;
    if (!readable) {
      ASSERT_EQ(run.Create(name, 0, h), kPathNotFound);
      ASSERT_EQ(Here(), before);
      continue;
    }
    ASSERT_EQ(run.Create(name, 0, h), 0);
    ASSERT_EQ(run.Close(h), 0);
    Tree made = before;
    made[std::wstring(read.begin(), read.end())] = "";
    ASSERT_EQ(Here(), made);
    ASSERT_EQ(run.Delete(name), 0);
    ASSERT_EQ(Here(), before);
  }
}

// Every name that Windows takes for a device is a device here, in any
// directory and with any extension: the ports have nothing behind them (a
// critical error, not ready), and nothing is made on the disk.
TEST_F(Win32Layer, NamesThatWindowsTakesForDevicesAreDevices) {
  for (const char* name : {"COM5", "com9.txt", "LPT4", "lpt9.mm", "COM\xB9", "LPT\xB3", "COM0", ".\\com7"}) {
    SCOPED_TRACE(name);
    std::uint16_t h = 0;
    EXPECT_EQ(dos_.Open(name, kAccessWrite, h), kFailOnInt24);
    EXPECT_EQ(dos_.GetExtendedError(), kFirstCriticalError + kNotReady);
    EXPECT_EQ(dos_.Create(name, 0, h), kFailOnInt24);
    FindData f;
    EXPECT_NE(dos_.FindFirst(name, 0, f), 0);
  }
  for (const char* name : {"CONIN$", "conout$.txt"}) {  // the console, where there is one
    SCOPED_TRACE(name);
    std::uint16_t h = 0, info = 0;
    Status st = dos_.Open(name, kAccessWrite, h);
    if (st == 0) {
      EXPECT_EQ(dos_.GetDeviceInfo(h, info), 0);
      EXPECT_TRUE(info & kInfoDevice);
      EXPECT_EQ(dos_.Close(h), 0);
    } else {
      EXPECT_EQ(st, kFailOnInt24);
    }
  }
  EXPECT_EQ(Here(), Tree{});
}

// Two separators in a row hold an empty component: no name at all, rather
// than one read two ways.
TEST_F(Win32Layer, EmptyComponentsReachNothing) {
  std::filesystem::create_directory("sub");
  Put(L"out.mm", "here");
  Put(L"sub\\out.mm", "below");
  for (const char* name : {"SUB\\\\..\\OUT.MM", "SUB//../OUT.MM", "SUB\\/OUT.MM", ".\\\\OUT.MM"}) {
    SCOPED_TRACE(name);
    std::uint16_t h = 0;
    EXPECT_EQ(dos_.Open(name, kAccessRead, h), kPathNotFound);
    EXPECT_EQ(dos_.Create(name, 0, h), kPathNotFound);
    EXPECT_EQ(dos_.Delete(name), kPathNotFound);
  }
  EXPECT_EQ(Read("SUB\\..\\OUT.MM"), "here");
  EXPECT_EQ(Here(), (Tree{{L"out.mm", "here"}, {L"sub\\out.mm", "below"}}));
}

// The working directory's way is held from the run's first name, each
// directory by its identity: the parent moved away while the run goes on,
// and another directory put at its path, `..\NEW.MM` is made in neither,
// and the replaced file of the other directory is kept.
TEST_F(Win32Layer, TheWayUpIsTheOneOfTheStart) {
  std::filesystem::create_directories("m/a/b");
  for (const char* name : {"..\\NEW.MM", "..\\OLD.MM"}) {
    SCOPED_TRACE(name);
    Put(L"m/a/old.mm", "a's");
    ASSERT_TRUE(SetCurrentDirectoryW(L"m\\a\\b"));
    Win32Dos run{1, Argv()};
    std::uint16_t h = 0;
    const Status probe = run.Open(name, kAccessRead, h);
    if (probe == 0) run.Close(h);
    ASSERT_TRUE(SetCurrentDirectoryW(L"..\\..\\.."));
    ASSERT_TRUE(MoveFileExW(L"m\\a", L"m\\z", 0));
    ASSERT_TRUE(CreateDirectoryW(L"m\\a", nullptr));
    Put(L"m/a/old.mm", "another's");
    const Status made = run.Create(name, 0, h);
    if (made == 0) run.Close(h);
    EXPECT_EQ(made, kAccessDenied);
    EXPECT_EQ(Here(), (Tree{{L"m\\a\\old.mm", "another's"}, {L"m\\z\\old.mm", "a's"}}));
    std::filesystem::remove_all("m/z");
    std::filesystem::remove_all("m/a");
    std::filesystem::create_directories("m/a/b");
  }
}

// A read is held to the way of the start as a write is: a directory of the
// way moved away right before the run first looks at the answer file, and
// another put at its path with a file of that name, the answer file is not
// read from the replacement.
namespace replaced {
std::filesystem::path top, moved, away;
bool asked = false, done = false;
void Replace(HostCall call) {
  if (asked || call != HostCall::Stat) return;
  asked = true;
  done = MoveFileExW((top / moved).c_str(), (top / away).c_str(), 0);
  std::filesystem::create_directories(top / moved / "b");
  std::ofstream(top / moved / "in.txt", std::ios::binary) << "another's";
}
}  // namespace replaced

TEST_F(Win32Layer, AReadIsHeldToTheWayOfTheStart) {
  namespace fs = std::filesystem;
  const fs::path top = fs::current_path();
  struct Row {
    const char* name;
    const char* moved;  // the directory of the way replaced, from the top
    const char* away;   // where it went
  };
  // Wine will not move the process's own current directory: the parent
  // is the one replaced, reached up from the working directory and down
  // from its own parent.
  for (const Row& row : {Row{"..\\IN.TXT", "m/a", "m/z"}, Row{"..\\..\\A\\IN.TXT", "m/a", "m/z"}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(top / "m");
    fs::create_directories(top / "m/a/b");
    const fs::path at = "m/a/in.txt";
    Put(at.wstring(), "ours");
    replaced::top = top;
    replaced::moved = row.moved;
    replaced::away = row.away;
    replaced::asked = replaced::done = false;
    ASSERT_TRUE(SetCurrentDirectoryW((top / "m/a/b").c_str()));
    std::string got;
    {
      Win32Dos run{1, Argv()};
      run.Meanwhile(replaced::Replace);
      std::uint16_t h = 0, n = 0;
      char buffer[64];
      if (run.Open(row.name, kAccessRead, h) == 0) {
        run.Read(h, buffer, sizeof buffer, n);
        got.assign(buffer, n);
        run.Close(h);
      }
    }
    ASSERT_TRUE(SetCurrentDirectoryW(top.c_str()));
    EXPECT_TRUE(replaced::done);
    EXPECT_NE(got, "another's");
    EXPECT_TRUE(got.empty() || got == "ours") << got;
    EXPECT_EQ(varno::testing::ReadFile(top / row.moved / "in.txt"), "another's");
    EXPECT_EQ(varno::testing::ReadFile(top / row.away / at.lexically_relative(row.moved)), "ours");
  }
  fs::remove_all(top / "m");
}

// The file system's own short name of an entry (wine's DOCU~OWL for
// documents) is one more name that entry answers to: a real file spelled
// as it is reached by no name, neither it nor the entry, and nothing is
// deleted, emptied or made under it.
TEST_F(Win32Layer, AFileSystemShortNameIsNoWayIn) {
  auto short_name = [] {
    WIN32_FIND_DATAW f{};
    HANDLE h = FindFirstFileW(L"documents", &f);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    return std::wstring(f.cAlternateFileName);
  };
  Put(L"documents", "long");
  const std::wstring planted = short_name();
  ASSERT_FALSE(planted.empty()) << "no short name of documents";
  ASSERT_TRUE(DeleteFileW(L"documents"));
  Put(planted, "planted");
  Put(L"documents", "long");
  ASSERT_EQ(short_name(), planted) << "the file system gave documents another short name";
  const std::string asked(planted.begin(), planted.end());
  std::uint16_t h = 0;
  EXPECT_EQ(dos_.Open(asked, kAccessRead, h), kFileNotFound);
  EXPECT_EQ(dos_.Delete(asked), kFileNotFound);
  EXPECT_EQ(dos_.Create(asked, 0, h), kAccessDenied);
  EXPECT_EQ(Read(AliasOf("documents")), "long");  // the entry's own alias still reaches it
  EXPECT_EQ(Here(), (Tree{{L"documents", "long"}, {planted, "planted"}}));
}

// Another program changes the tree right before one of the run's host
// calls, at a step chosen by the seed, on the Windows layer: the working
// directory or its parent moved, its parent replaced by another directory
// that holds a file of the target's name, a file planted under the target's
// alias, the target made read-only, or another file moved over its name.
// The run's replace or append changes no file but the one its name reached
// at the start, and makes a file only in that file's directory.
namespace meanwhile {
int calls = 0, at = 0, change = 0, changed = 0;
int reached[kHostCalls] = {};
std::filesystem::path top;
std::vector<std::wstring> planted;  // by path as made: their bytes say what they are
void Change(HostCall call) {
  namespace fs = std::filesystem;
  ++reached[static_cast<int>(call)];
  if (call == HostCall::OpenDirectory || call == HostCall::List || call == HostCall::Has) return;
  if (++calls != at) return;
  ++changed;
  std::error_code ec;
  auto plant = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  switch (change) {
    case 0: MoveFileExW((top / "m/a/b").c_str(), (top / "m/v/b").c_str(), 0); break;
    case 1:
      MoveFileExW((top / "m/a").c_str(), (top / "m/z").c_str(), 0);
      fs::create_directory(top / "m/a", ec);
      plant(top / "m/a/out.mm", "impostor");
      break;
    case 2: plant(top / "m/a" / AliasOf("long-report.mm"), "planted"); break;
    case 3: SetFileAttributesW((top / "m/a/out.mm").c_str(), FILE_ATTRIBUTE_READONLY); break;
    default:
      plant(top / "m/a/new.tmp", "impostor");
      MoveFileExW((top / "m/a/new.tmp").c_str(), (top / "m/a/out.mm").c_str(), MOVEFILE_REPLACE_EXISTING);
      break;
  }
}
}  // namespace meanwhile

TEST_F(Win32Layer, AChangeBetweenTwoHostCallsReachesNoOtherFile) {
  namespace fs = std::filesystem;
  const char* replay = std::getenv("VARNO_NAMES_SEED");
  const unsigned first = replay ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
  const unsigned count = replay ? 1 : 300;
  const std::vector<std::string> names = {"..\\OUT.MM", "..\\..\\A\\OUT.MM", "..\\" + AliasOf("long-report.mm")};
  const fs::path top = fs::current_path();
  int schedules = 0, calls = 0, changes = 0;
  for (unsigned seed = first; seed < first + count && !HasFailure(); ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const std::string name = names[rng() % names.size()];
    const bool append = rng() % 2;
    fs::remove_all(top / "m");
    fs::create_directories(top / "m/a/b");
    fs::create_directories(top / "m/v");
    Put(L"m/a/out.mm", "a's");
    Put(L"m/a/long-report.mm", "long");
    Put(L"m/v/out.mm", "v's");
    meanwhile::calls = meanwhile::changed = 0;
    meanwhile::at = 1 + static_cast<int>(rng() % 14);
    meanwhile::change = static_cast<int>(rng() % 5);
    meanwhile::top = top;
    SCOPED_TRACE(::testing::Message() << name << (append ? " appended" : " replaced") << ", change "
                                      << meanwhile::change << " before host call " << meanwhile::at);
    const std::string target = name.find('~') != std::string::npos ? "long-report.mm" : "out.mm";
    ASSERT_TRUE(SetCurrentDirectoryW((top / "m/a/b").c_str()));
    {
      Win32Dos d{1, Argv()};
      d.Meanwhile(meanwhile::Change);
      std::uint16_t h = 0, done = 0;
      const bool exists = d.Open(name, 0, h) == 0 && d.Close(h) == 0;
      bool open = false;
      if (append && exists) {
        open = d.Open(name, 2, h) == 0;
      } else if (!exists || d.Delete(name) == 0) {
        open = d.Create(name, 0, h) == 0;
      }
      if (open) {
        std::uint32_t end = 0;
        d.Seek(h, 2, 0, end);
        d.Write(h, "+new", 4, done);
        d.Close(h);
      }
    }
    ASSERT_TRUE(SetCurrentDirectoryW(top.c_str()));
    ++schedules;
    calls += meanwhile::calls;
    changes += meanwhile::changed;
    // Every file afterwards: the target (wherever its directory went) may
    // hold its bytes and the new ones, or the new ones alone; every other
    // file holds what it was made with.
    for (const auto& e : fs::recursive_directory_iterator(top / "m")) {
      if (!e.is_regular_file()) continue;
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
      const std::string bytes = varno::testing::ReadFile(e.path());
      const fs::path rel = e.path().lexically_relative(top / "m");
      const bool in_a = rel.parent_path() == "a" || rel.parent_path() == "z";
      const bool moved = meanwhile::change == 1 && meanwhile::changed;  // the target's directory is m/z now
      const bool was_a = rel.parent_path() == (moved ? "z" : "a");
      if (was_a && rel.filename() == target) {
        // Moved over the name before the run's first look, the new file is
        // the one its name reaches.
        const bool retargeted = meanwhile::change == 4 && meanwhile::at == 1 && target == "out.mm";
        const std::string old = retargeted ? "impostor" : target == "out.mm" ? "a's" : "long";
        EXPECT_TRUE(bytes == old || bytes == old + "+new" || bytes == "+new" || bytes == "impostor") << rel << bytes;
      } else if (bytes == "+new") {
        EXPECT_TRUE(was_a && rel.filename() == target) << "a file made elsewhere: " << rel;
      } else {
        EXPECT_TRUE(bytes == "a's" || bytes == "long" || bytes == "v's" || bytes == "impostor" || bytes == "planted")
            << rel << " changed: " << bytes;
        EXPECT_FALSE(in_a && !was_a && bytes.ends_with("+new")) << rel;
      }
    }
    EXPECT_EQ(varno::testing::ReadFile(top / "m/v/out.mm"), "v's");
  }
  std::printf("%d schedules from seed %u, %d calls of the open, create and delete, %d changed the tree; host calls:",
              schedules, first, calls, changes);
  for (int k = 0; k < kHostCalls; ++k) std::printf(" %d", meanwhile::reached[k]);
  std::printf("\n");
  if (count > 1) {
    EXPECT_GT(changes, schedules / 2);
    for (HostCall c : {HostCall::Stat, HostCall::Open, HostCall::Identify, HostCall::Lands, HostCall::Remove}) {
      EXPECT_GT(meanwhile::reached[static_cast<int>(c)], 0) << static_cast<int>(c);
    }
  }
}

}  // namespace
}  // namespace dos
