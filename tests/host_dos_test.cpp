// The host layer on POSIX: the conformance suite, then what only it does:
// aliases, spellings, links, sharing between runs, devices and the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "dos/posix/posix_dos.hpp"
#include "tests/dos_conformance.hpp"
#include "tests/temp_dir.hpp"

namespace dos {
namespace {

using varno::testing::TempDir;

using HostDir = varno::testing::WorkingDir;

class Host final : public Implementation {
 public:
  Dos& dos() override { return dos_; }
  void MakeReadOnly(const std::string& name) override { chmod(name.c_str(), 0444); }
  void MakeDirectory(const std::string& name) override { std::filesystem::create_directory(name); }
  bool ReplaceBehind(const std::string& name, const std::string& bytes) override {
    std::ofstream("replacement") << bytes;
    std::filesystem::rename("replacement", name);
    return true;
  }
  bool FailListings() override {
    dos_.FailHostSteps([](PosixDos::HostStep step) { return step == PosixDos::HostStep::List; });
    return true;
  }

 private:
  static char** Argv() {
    static char name[] = "varno";
    static char* argv[] = {name, nullptr};
    return argv;
  }
  HostDir dir_;  // first: the layer starts inside it
  PosixDos dos_{1, Argv()};
};

const Maker kHost{"Host", [] { return std::unique_ptr<Implementation>(new Host); }};
const auto kName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Host, Conformance, ::testing::Values(kHost), kName);
INSTANTIATE_TEST_SUITE_P(Host, ConformanceReplaced, ::testing::Values(kHost), kName);
INSTANTIATE_TEST_SUITE_P(Host, ConformanceUnlisted, ::testing::Values(kHost), kName);

// A layer started with these words; the words of every layer made stay,
// as a process's own do.
std::unique_ptr<PosixDos> HostDos(std::vector<std::string> words = {}) {
  struct Words {
    std::vector<std::string> store;
    std::vector<char*> argv;
  };
  static std::list<Words> all;
  Words& w = all.emplace_back();
  w.store = std::move(words);
  w.store.insert(w.store.begin(), "varno");
  for (auto& s : w.store) w.argv.push_back(s.data());
  w.argv.push_back(nullptr);
  auto d = std::make_unique<PosixDos>(static_cast<int>(w.store.size()), w.argv.data());
  for (std::size_t i = 1; i < w.store.size(); ++i)
    d->SpellWord(UpperAscii(w.store[i]), w.store[i]);  // as the runtime does
  return d;
}

TEST(HostDos, LongNamesHaveAliases) {
  HostDir host;
  std::filesystem::create_directory("documents");
  std::ofstream("documents/long file name.text") << "x";
  std::ofstream("documents/longanswers.txt") << "y";
  auto d = HostDos();
  std::uint16_t h = 0;
  FindData f;
  std::set<std::string> found;
  for (Status st = d->FindFirst("DOC~MEHX\\*.*", 0, f); st == 0; st = d->FindNext(f)) found.insert(f.name);
  EXPECT_EQ(found, (std::set<std::string>{"LON~WYMF.TEX", "LON~LK5W.TXT"}));
  EXPECT_EQ(d->Open("documents\\LONGANSWERS.TXT", 0, h), 0);
  EXPECT_EQ(d->Close(h), 0);
  EXPECT_EQ(d->Open("documents\\LONGANSW.TXT", 0, h), kFileNotFound) << "never shortened";

  std::filesystem::current_path("documents");  // a run started there
  std::string cwd;
  HostDos()->GetCurrentDirectory(0, cwd);
  EXPECT_TRUE(cwd.ends_with("\\DOC~MEHX")) << cwd;
  std::filesystem::current_path("..");
}

TEST(HostDos, AliasStaysWhileOthersComeAndGo) {
  HostDir host;
  std::filesystem::create_directory("my-documents");
  auto d = HostDos();
  std::uint16_t h = 0;
  std::ofstream("my-documents/a.txt") << "a";
  ASSERT_EQ(d->Open("MY-~8PUK\\A.TXT", 0, h), 0);
  d->Close(h);
  std::filesystem::create_directory("my-docs-first");  // sorts before, but comes later
  std::filesystem::create_directory("my-doc-again");
  EXPECT_EQ(d->Open("MY-~8PUK\\A.TXT", 0, h), 0);
  d->Close(h);
  auto later = HostDos();
  EXPECT_EQ(later->Open("MY-~8PUK\\A.TXT", 0, h), 0) << "and in a later run";
  later->Close(h);
  EXPECT_EQ(d->Open("MY-~BI9I\\A.TXT", 0, h), kPathNotFound);  // a newcomer's alias: no a.txt in it
}

TEST(HostDos, NewFilesTakeTheTypedSpelling) {
  HostDir host;
  auto d = HostDos({"-a", "in.txt", "Out.Txt"});
  std::uint16_t h = 0;
  ASSERT_EQ(d->Create("C:OUT.TXT", 0, h), 0);
  d->Close(h);
  ASSERT_EQ(d->Create("OTHER.TXT", 0, h), 0);
  d->Close(h);
  EXPECT_TRUE(std::filesystem::exists("Out.Txt"));
  EXPECT_TRUE(std::filesystem::exists("OTHER.TXT"));
  EXPECT_FALSE(std::filesystem::exists("OUT.TXT"));
}

// A component shortened from a long name typed reaches that name's entry
// and no other; the exact spelling typed wins over another case.
TEST(HostDos, ShortenedNamesReachOnlyTheNameTyped) {
  HostDir host;
  std::filesystem::create_directory("documents");
  std::ofstream("documents/a.txt") << "a";
  std::ofstream("data.json") << "json";
  std::ofstream("answers.txt") << "lower";
  std::ofstream("ANSWERS.TXT") << "upper";
  auto d = HostDos({"documents/a.txt", "c:data.jsonl", "answers.txt"});
  EXPECT_EQ(ReadThrough(*d, "DOCUMENT.S\\A.TXT"), "a");
  EXPECT_EQ(ReadThrough(*d, "ANSWERS.TXT"), "lower");
  std::uint16_t h = 0;
  EXPECT_EQ(d->Open("DATA.JSO", 0, h), kFileNotFound) << "data.json is another file";
  ASSERT_EQ(d->Create("DATA.JSO", 0, h), 0);
  d->Close(h);
  EXPECT_TRUE(std::filesystem::exists("data.jsonl"));
  EXPECT_EQ(host.dir().Read("data.json"), "json");

  auto untyped = HostDos();
  EXPECT_EQ(untyped->Open("DOCUMENT.S\\A.TXT", 0, h), kPathNotFound);
  EXPECT_EQ(ReadThrough(*untyped, "ANSWERS.TXT"), "upper");
}

// Two host files that differ only in case are two entries; a name without
// a wildcard finds the one that opening it reaches, deleting it removes that
// one alone, and the file made next under the name takes its place.
TEST(HostDos, OneNameFindsAndDeletesOneFile) {
  HostDir host;
  std::ofstream("res.mm") << "lower";
  std::ofstream("RES.MM") << "upper";
  auto d = HostDos({"in.txt", "res.mm"});
  FindData f;
  ASSERT_EQ(d->FindFirst("RES.MM", 0, f), 0);
  EXPECT_EQ(f.name, "RES.MM");
  EXPECT_EQ(f.size, 5u);
  EXPECT_EQ(d->FindNext(f), kNoMoreFiles);
  EXPECT_EQ(d->Delete("RES.MM"), 0);
  EXPECT_FALSE(std::filesystem::exists("res.mm"));
  EXPECT_EQ(host.dir().Read("RES.MM"), "upper");
  std::uint16_t h;
  ASSERT_EQ(d->Create("RES.MM", 0, h), 0);
  std::uint16_t written;
  ASSERT_EQ(d->Write(h, "new", 3, written), 0);
  d->Close(h);
  EXPECT_EQ(host.dir().Read("res.mm"), "new");
  EXPECT_EQ(host.dir().Read("RES.MM"), "upper");
}

// However a file is reached, it has one true name; another file has another.
TEST(HostDos, OneTrueNameForEachFile) {
  HostDir host;
  std::filesystem::create_directory("longdirectory");
  std::ofstream("longdirectory/in.txt") << "x";
  std::ofstream("longdirectory/other.txt") << "y";
  std::filesystem::create_hard_link("longdirectory/in.txt", "longdirectory/hard.txt");
  std::filesystem::create_symlink("in.txt", "longdirectory/soft.txt");
  std::filesystem::create_directory_symlink("longdirectory", "here");
  auto d = HostDos({std::filesystem::current_path().string() + "/longdirectory/in.txt"});
  std::string first, name;
  ASSERT_EQ(d->TrueName("LON~GKIA\\IN.TXT", first), 0);
  for (const char* path : {"LONGDIRE.CTO\\IN.TXT", "longdirectory\\.\\in.txt", "LON~GKIA\\HARD.TXT",
                           "LON~GKIA\\SOFT.TXT", "HERE\\IN.TXT"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(d->TrueName(path, name), 0);
    EXPECT_EQ(name, first);
  }
  ASSERT_EQ(d->TrueName("LON~GKIA\\OTHER.TXT", name), 0);
  EXPECT_NE(name, first);
  ASSERT_EQ(d->TrueName("LON~GKIA\\NEW.TXT", name), 0);
  EXPECT_NE(name, first);
}

// Opens share a file as DOS's sharing modes do, between runs as within one:
// a compatibility-mode reader with readers, a writer with nobody, a
// deny-none reader with anyone.
TEST(HostDos, OpensShareByTheirSharingModes) {
  HostDir host;
  std::ofstream("f.txt") << "data";
  auto one = HostDos(), two = HostDos();
  std::uint16_t reader = 0, writer = 0, h = 0;
  ASSERT_EQ(one->Open("F.TXT", 0x00, reader), 0);
  EXPECT_EQ(two->Open("F.TXT", 0x00, h), 0);
  two->Close(h);
  EXPECT_EQ(two->Open("F.TXT", 0x02, h), kAccessDenied);
  EXPECT_EQ(two->GetExtendedError(), kSharingViolation);
  EXPECT_EQ(two->Delete("F.TXT"), kAccessDenied);
  EXPECT_EQ(two->GetExtendedError(), kSharingViolation);
  EXPECT_EQ(two->Create("F.TXT", 0, h), kAccessDenied);
  one->Close(reader);

  ASSERT_EQ(one->Open("F.TXT", 0x01, writer), 0);
  EXPECT_EQ(two->Open("F.TXT", 0x00, h), kAccessDenied);
  EXPECT_EQ(two->GetExtendedError(), kSharingViolation);
  EXPECT_EQ(two->Open("F.TXT", 0x01, h), kAccessDenied);
  ASSERT_EQ(two->Open("F.TXT", 0x40, h), 0);  // deny-none reads beside the writer
  two->Close(h);
  one->Close(writer);
  EXPECT_EQ(ReadThrough(*two, "F.TXT"), "data");
  EXPECT_EQ(two->Delete("F.TXT"), 0);
}

TEST(HostDos, DeviceNodesAreNeverDeletedOrFound) {
  auto d = HostDos();
  FindData f;
  EXPECT_EQ(d->FindFirst("C:\\DEV\\NULL", 0, f), kFileNotFound);
  EXPECT_EQ(d->FindFirst("C:\\DEV\\*.*", 0, f) == 0 && f.name == "NULL", false);
  EXPECT_NE(d->Delete("C:\\DEV\\FULL"), 0);
  struct stat st;
  EXPECT_EQ(stat("/dev/full", &st), 0);
}

TEST(HostDos, FullDeviceIsAShortWrite) {
  auto d = HostDos();
  std::uint16_t h = 0, done = 7;
  ASSERT_EQ(d->Open("C:\\DEV\\FULL", 1, h), 0);
  EXPECT_EQ(d->Write(h, "abc", 3, done), 0);
  EXPECT_EQ(done, 0);
  d->Close(h);
}

// Redirected, the console writes its bytes as they come, before the next
// file call: in their order with the bytes of the files (the runtime holds
// them with the blocks it holds), so that a disk the console's file shares
// with the mail-merge file fills as it does writing block by block.
TEST(HostDos, RedirectedConsoleWritesInOrder) {
  TempDir dir;
  std::string file = (dir.path() / "console").string();
  int saved = dup(1);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  auto size = [&] { return std::filesystem::file_size(file); };
  std::vector<std::uintmax_t> sizes;
  {
    auto d = HostDos();
    std::uint16_t h = 0;
    d->ConsoleOutput("abc");
    sizes.push_back(size());
    d->Open("NUL", 0, h);
    d->ConsoleOutput(std::string(5000, 'e'));
    sizes.push_back(size());
    d->ConsoleOutput("f");
    sizes.push_back(size());
    d->Close(h);
  }
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{3, 5003, 5004}));
}

// Every DOS name a directory shows is one entry's alone and reaches that
// entry: case twins, names that look like aliases, names with a backslash
// or nothing a DOS name can hold, in one directory.
TEST(HostDos, EveryNameShownReachesItsOwnEntry) {
  HostDir host;
  const std::vector<std::string> names = {"data",           "DATA", "dAtA",           "in.txt",   "IN.TXT",
                                          "a\\b",           "a.b",  "longdirname_10", "LON~DV0R", "lon~fh74",
                                          "longdirname_06", "+++",  "x.y.z",          ".hidden",  "Out.Mm"};
  for (const std::string& n : names) std::ofstream(n) << n;
  auto d = HostDos();
  FindData f;
  std::map<std::string, std::string> shown;  // DOS name: the bytes it reads
  for (Status st = d->FindFirst("*.*", 0, f); st == 0; st = d->FindNext(f)) {
    SCOPED_TRACE(f.name);
    EXPECT_FALSE(shown.count(f.name)) << "shown twice";
    shown[f.name] = ReadThrough(*d, f.name);
  }
  std::set<std::string> reached;
  for (const auto& [name, bytes] : shown) reached.insert(bytes);
  EXPECT_EQ(reached.size(), shown.size()) << "two names reach one entry";
  // The first alias of longdirname_10 is a real entry's own name, and
  // lon~fh74 answers, in another case, to the first one of longdirname_06:
  // those two are shown under their second, and lon~fh74 under its own.
  // LON~DV0R answers to two entries, so the entry spelled so is shown
  // under an alias of its own.
  EXPECT_EQ(shown.size(), names.size());
  EXPECT_EQ(shown.count("LON~DV0R"), 0u);
  EXPECT_EQ(shown[AliasOf("LON~DV0R")], "LON~DV0R");
  EXPECT_EQ(shown["LON~LU1O"], "longdirname_10");
  EXPECT_EQ(shown["LON~9U65"], "longdirname_06");
  EXPECT_EQ(shown["LON~ZG2D"], "lon~fh74");
  EXPECT_EQ(shown.count("LON~FH74"), 0u);
  EXPECT_EQ(shown["DATA"], "DATA");
  EXPECT_EQ(shown["IN.TXT"], "IN.TXT");
  EXPECT_EQ(shown["AB~MQPI"], "a\\b");
  EXPECT_EQ(shown["DAT~1O6D"], "data");
  EXPECT_EQ(shown["OUT.MM"], "Out.Mm");
}

// A name that more than one entry answers to, and none is spelled exactly
// as, reaches none: it is not found, not made, not deleted.
TEST(HostDos, ANameOfTwoEntriesReachesNone) {
  HostDir host;
  std::filesystem::create_directory("data");
  std::filesystem::create_directory("dAtA");
  std::ofstream("data/f.txt") << "lower";
  std::ofstream("dAtA/f.txt") << "mixed";
  std::ofstream("res.mm") << "lower";
  std::ofstream("Res.mm") << "mixed";
  auto d = HostDos();
  std::uint16_t h = 0;
  EXPECT_EQ(d->Open("DATA\\F.TXT", 0, h), kPathNotFound);
  EXPECT_EQ(d->Open("RES.MM", 0, h), kFileNotFound);
  EXPECT_EQ(d->Create("RES.MM", 0, h), kAccessDenied);
  EXPECT_EQ(d->Delete("RES.MM"), kFileNotFound);
  FindData f;
  EXPECT_EQ(d->FindFirst("RES.MM", 0, f), kFileNotFound);
  EXPECT_EQ(ReadThrough(*d, "DAT~1O6D\\F.TXT"), "lower");
  EXPECT_EQ(ReadThrough(*d, "DAT~BUXX\\F.TXT"), "mixed");
  EXPECT_EQ(host.dir().Files(),
            (std::map<std::string, std::string>{
                {"data/f.txt", "lower"}, {"dAtA/f.txt", "mixed"}, {"res.mm", "lower"}, {"Res.mm", "mixed"}}));
}

// An entry replaced by another program between the delete's look at it
// and its removal is not removed, also where the run may not open the
// replacement to check it (another user's file of mode 200): the delete
// holds to what it looked at. Run as the user nobody, in a child.
bool delete_swapped = false;
HostCall swap_before;
TEST(HostDos, ADeleteRemovesOnlyTheEntryItLookedAt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the layer as the user nobody";
  for (HostCall call : {HostCall::Open, HostCall::Identify, HostCall::Lands, HostCall::Lock, HostCall::Remove}) {
    SCOPED_TRACE(::testing::Message() << "swapped before host call " << static_cast<int>(call));
    swap_before = call;
    constexpr unsigned kNobody = 65534;
    TempDir top;
    top.Write("out.mm", "named");
    top.Write("swap", "another's");
    ASSERT_EQ(chown(top.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((top.path() / "out.mm").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((top.path() / "swap").c_str(), 0200), 0);  // not read-only, and no one else may open it
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || chdir(top.path().c_str()) != 0) _exit(2);
      static char name[] = "varno";
      static char* argv[] = {name, nullptr};
      PosixDos d(1, argv);
      d.Meanwhile([](HostCall call) {
        if (call == swap_before && !delete_swapped) delete_swapped = rename("swap", "out.mm") == 0;
      });
      _exit(d.Delete("OUT.MM") == kAccessDenied && delete_swapped ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(top.Files(), (std::map<std::string, std::string>{{"out.mm", "another's"}}));
  }
}

// A name that one entry is spelled as and another answers to as an alias
// reaches neither, whoever made the second: a file planted under a shown
// alias, a link planted under a directory's alias. A link is a directory
// of the way only under its own spelling, never under its alias.
TEST(HostDos, AnAliasThatAnotherEntryIsSpelledAsReachesNone) {
  HostDir host;
  std::ofstream("monthly-report.mm") << "old";
  std::filesystem::create_directory("my-documents");
  std::filesystem::create_directory("elsewhere");
  std::filesystem::create_directory_symlink("elsewhere", "linked-away");
  const std::string file = AliasOf("monthly-report.mm"), dir = AliasOf("my-documents");
  const std::string link = AliasOf("linked-away");
  std::ofstream(file) << "precious";
  std::filesystem::create_directory_symlink("elsewhere", dir);
  const auto before = host.dir().Files();
  auto d = HostDos();
  std::uint16_t h = 0;
  EXPECT_EQ(d->Open(file, 0, h), kFileNotFound);
  EXPECT_EQ(d->Open(file, 1, h), kFileNotFound);
  EXPECT_NE(d->Create(file, 0, h), 0);
  EXPECT_EQ(d->Delete(file), kFileNotFound);
  for (const std::string& way : {dir, link}) {
    SCOPED_TRACE(way);
    EXPECT_EQ(d->Open(way + "\\OUT.MM", 1, h), kPathNotFound);
    EXPECT_EQ(d->Create(way + "\\OUT.MM", 0, h), kPathNotFound);
  }
  EXPECT_EQ(host.dir().Files(), before);
  EXPECT_FALSE(std::filesystem::exists("elsewhere/OUT.MM"));
  // The link's own spelling is still a way in; and once it has led there,
  // its alias still does not.
  ASSERT_EQ(d->Create("linked-away\\OUT.MM", 0, h), 0);
  EXPECT_EQ(d->Close(h), 0);
  EXPECT_TRUE(std::filesystem::exists("elsewhere/OUT.MM"));
  EXPECT_EQ(d->Create(link + "\\NEW.MM", 0, h), kPathNotFound);
  EXPECT_FALSE(std::filesystem::exists("elsewhere/NEW.MM"));
}

// A directory reached by its alias is never a link, whenever another
// program turns it into one: before each of the lookup's host calls in
// turn, the directory is moved aside and a link to another parent put in
// its place. The file is made in the directory moved, or nowhere; never
// through the link.
namespace flipped {
int calls = 0, at = 0;
bool done = false;
}  // namespace flipped
TEST(HostDos, ADirectoryTurnedIntoALinkIsNoWayUnderItsAlias) {
  int flips = 0;
  for (flipped::at = 1; flipped::at <= 12; ++flipped::at) {
    SCOPED_TRACE(::testing::Message() << "turned into a link before lookup call " << flipped::at);
    HostDir host;
    std::filesystem::create_directory("my-documents");
    std::filesystem::create_directory("elsewhere");
    flipped::calls = 0;
    flipped::done = false;
    auto d = HostDos();
    d->Meanwhile([](HostCall call) {
      if (call != HostCall::OpenDirectory && call != HostCall::List && call != HostCall::Has) return;
      if (++flipped::calls != flipped::at) return;
      std::error_code ec;
      std::filesystem::rename("my-documents", "moved", ec);
      std::filesystem::create_directory_symlink("elsewhere", "my-documents", ec);
      flipped::done = !ec;
    });
    std::uint16_t h = 0, done = 0;
    if (d->Create(AliasOf("my-documents") + "\\OUT.MM", 0, h) == 0) {
      EXPECT_EQ(d->Write(h, "new", 3, done), 0);
      EXPECT_EQ(d->Close(h), 0);
    }
    d->Meanwhile(nullptr);
    flips += flipped::done;
    EXPECT_FALSE(std::filesystem::exists("elsewhere/OUT.MM")) << "written through the link";
  }
  EXPECT_GT(flips, 1);
}

// A name in a working directory that no DOS name reaches (every alias held
// by another entry, so that its full name holds a form no name typed can)
// is identified once too: typed as `out.mm` where only `OUT.MM` was there,
// it keeps reaching `OUT.MM` when another program makes an `out.mm` after
// the run's first look, and the new file is never deleted.
bool twin_planted = false;
TEST(HostDos, ANameBelowADirectoryWithoutADosNameIsIdentifiedOnce) {
  HostDir host;
  std::filesystem::create_directory("my-survey");
  for (int k = 0; k < kAliasAttempts; ++k) std::ofstream(AliasOf("my-survey", k)) << "planted";
  std::ofstream("my-survey/OUT.MM") << "target";
  const auto back = std::filesystem::current_path();
  std::filesystem::current_path("my-survey");
  {
    auto d = HostDos({"in.txt", "out.mm"});
    std::string cwd;
    ASSERT_EQ(d->GetCurrentDirectory(0, cwd), 0);
    ASSERT_NE(cwd.find('|'), std::string::npos) << cwd;
    const std::string full = "C:\\" + cwd + "\\OUT.MM";
    twin_planted = false;
    d->Meanwhile([](HostCall call) {
      if (call == HostCall::Stat && !twin_planted) twin_planted = bool(std::ofstream("out.mm") << "twin");
    });
    std::uint16_t h = 0, done = 0;
    ASSERT_EQ(d->Open(full, 0, h), 0);
    EXPECT_EQ(d->Close(h), 0);
    if (d->Delete(full) == 0 && d->Create(full, 0, h) == 0) {
      EXPECT_EQ(d->Write(h, "new", 3, done), 0);
      EXPECT_EQ(d->Close(h), 0);
    }
    d->Meanwhile(nullptr);
    EXPECT_TRUE(twin_planted);
  }
  std::filesystem::current_path(back);
  std::map<std::string, std::string> expected = {{"my-survey/out.mm", "twin"}, {"my-survey/OUT.MM", "new"}};
  for (int k = 0; k < kAliasAttempts; ++k) expected[AliasOf("my-survey", k)] = "planted";
  EXPECT_EQ(host.dir().Files(), expected);
}

// An absolute name needs no working directory: started in one that was
// removed, the run still reaches its files by absolute names, as on
// Windows; a relative name reaches nothing.
TEST(HostDos, AnAbsoluteNameNeedsNoWorkingDirectory) {
  HostDir host;
  std::ofstream("in.txt") << "kept";
  std::string cwd;
  ASSERT_EQ(HostDos()->GetCurrentDirectory(0, cwd), 0);
  const auto back = std::filesystem::current_path();
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove(back / "gone");
  {
    auto d = HostDos();
    EXPECT_EQ(ReadThrough(*d, "C:\\" + cwd + "\\IN.TXT"), "kept");
    std::uint16_t h = 0;
    EXPECT_NE(d->Open("IN.TXT", 0, h), 0);
  }
  std::filesystem::current_path(back);
}

// An alias keeps the extension after the last dot of the name, as the
// name's own type.
TEST(HostDos, AnAliasTakesTheLastExtension) {
  EXPECT_TRUE(AliasOf("archive.tar.gz").ends_with(".GZ")) << AliasOf("archive.tar.gz");
  EXPECT_TRUE(AliasOf("archive.tar.gz").starts_with("ARC~")) << AliasOf("archive.tar.gz");
}

// The working directory is the one the run started in, by identity: its
// DOS name is its own (an alias where its host name needs one), and
// relative names and its full name reach it, never a twin or a directory
// moved into its place.
TEST(HostDos, TheWorkingDirectoryIsTheOneStartedIn) {
  struct Row {
    const char* here;   // the run starts here
    const char* twin;   // a sibling that its DOS spelling could be taken for
    const char* shown;  // the last component of the current directory
  };
  const Row rows[] = {{"data", "DATA", "DAT~1O6D"}, {"dAtA", "DATA", "DAT~BUXX"}, {"a\\b", "a/b", "AB~MQPI"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.here);
    TempDir top;
    std::filesystem::create_directories(top.path() / r.here);
    std::filesystem::create_directories(top.path() / r.twin);
    top.Write(std::string(r.here) + "/in.txt", "mine");
    top.Write(std::string(r.twin) + "/in.txt", "twin's");
    top.Write(std::string(r.twin) + "/out.mm", "twin's");
    const std::map<std::string, std::string> before = top.Files();
    std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(top.path() / r.here);
    auto d = HostDos({"in.txt", "out.mm"});
    std::string cwd;
    ASSERT_EQ(d->GetCurrentDirectory(0, cwd), 0);
    EXPECT_TRUE(cwd.ends_with(std::string("\\") + r.shown)) << cwd;
    const std::string full = "C:\\" + cwd + "\\";
    EXPECT_EQ(ReadThrough(*d, "IN.TXT"), "mine");
    EXPECT_EQ(ReadThrough(*d, full + "IN.TXT"), "mine");
    std::uint16_t h = 0, done = 0;
    ASSERT_EQ(d->Create(full + "OUT.MM", 0, h), 0);
    EXPECT_EQ(d->Write(h, "new", 3, done), 0);
    EXPECT_EQ(d->Close(h), 0);
    // Moved away, with another directory put in its place: still the one.
    std::filesystem::rename(top.path() / r.here, top.path() / "moved");
    std::filesystem::create_directories(top.path() / r.here);
    top.Write(std::string(r.here) + "/in.txt", "impostor");
    EXPECT_EQ(ReadThrough(*d, full + "IN.TXT"), "mine");
    std::filesystem::current_path(back);
    std::map<std::string, std::string> after = before;
    after.erase(std::string(r.here) + "/in.txt");
    after["moved/in.txt"] = "mine";
    after["moved/out.mm"] = "new";
    after[std::string(r.here) + "/in.txt"] = "impostor";
    EXPECT_EQ(top.Files(), after);
  }
}

// The working directory moved, with its parent, under another directory
// while the run goes on: its parent is the one it had at the start, by a
// name relative to it (..) and by its full name alike, for every call.
TEST(HostDos, TheWayUpIsTheOneOfTheStart) {
  struct Row {
    const char* what;
    std::function<std::string(const std::string& cwd)> name;  // from the DOS current directory
  };
  const Row rows[] = {
      {"..", [](const std::string&) { return "..\\OUT.MM"; }},
      {"the full name", [](const std::string& cwd) { return "C:\\" + cwd.substr(0, cwd.rfind('\\')) + "\\OUT.MM"; }},
  };
  for (const Row& r : rows) {
    for (int move = 0; move < 2; ++move) {
      SCOPED_TRACE(std::string(r.what) + (move ? ", the parent moved" : ", the working directory moved"));
      TempDir top;
      std::filesystem::create_directories(top.path() / "m/a/b");
      std::filesystem::create_directories(top.path() / "m/v");
      top.Write("m/a/out.mm", "a's");
      top.Write("m/a/b/in.txt", "in");
      top.Write("m/v/out.mm", "v's");
      std::filesystem::path back = std::filesystem::current_path();
      std::filesystem::current_path(top.path() / "m/a/b");
      auto d = HostDos({"in.txt", "out.mm"});
      std::string cwd;
      ASSERT_EQ(d->GetCurrentDirectory(0, cwd), 0);
      if (move == 0) {
        std::filesystem::rename(top.path() / "m/a/b", top.path() / "m/v/b");
      } else {
        std::filesystem::rename(top.path() / "m/a", top.path() / "m/z");
        std::filesystem::create_directories(top.path() / "m/a");
        top.Write("m/a/out.mm", "new a's");
      }
      const std::string name = r.name(cwd);
      std::uint16_t h = 0, done = 0;
      EXPECT_EQ(ReadThrough(*d, name), "a's");
      ASSERT_EQ(d->Open(name, 2, h), 0);
      EXPECT_EQ(d->Write(h, "+", 1, done), 0);
      EXPECT_EQ(d->Close(h), 0);
      FindData f;
      ASSERT_EQ(d->FindFirst(name, 0, f), 0);
      EXPECT_EQ(d->Delete(name), 0);
      ASSERT_EQ(d->Create(name, 0, h), 0);
      EXPECT_EQ(d->Write(h, "made", 4, done), 0);
      EXPECT_EQ(d->Close(h), 0);
      std::filesystem::current_path(back);
      const std::string held = move ? "m/z/" : "m/a/";
      std::map<std::string, std::string> after = {{held + "out.mm", "made"}, {"m/v/out.mm", "v's"}};
      after[move ? "m/z/b/in.txt" : "m/v/b/in.txt"] = "in";
      if (move) after["m/a/out.mm"] = "new a's";
      EXPECT_EQ(top.Files(), after);
    }
  }
}

// Another program changes the tree right before one of the run's host
// calls, at a step chosen by the seed: the working directory or its
// parent moved, an entry planted under the target's alias or another case
// of its name, the target turned into a link to another parent's file,
// made read-only, another file moved over its name, a FIFO put in its
// place, its directory turned into a link to another, a link planted under
// an alias, or an entry spelled as typed planted beside the case form the
// name found. From the run's first look at the entry its name identified,
// the lookup's own calls count too. Whatever the step and the change, the
// run's replace or append (a probe, then a delete and a create, or an
// open) changes no file but the one its name reached at the start, moves
// none, and makes a file only in that file's directory.
namespace adversary {
int looks = 0, at = 0, change = 0, changed = 0;
int reached[kHostCalls] = {};  // host calls met, by kind, over every schedule
std::filesystem::path top;
std::vector<std::pair<dev_t, ino_t>> planted;  // by identity: one may take a deleted file's number
std::pair<dev_t, ino_t> removed, retarget;
// Where each file of the tree is, by identity: the run moves none.
std::map<std::pair<dev_t, ino_t>, std::filesystem::path> Places() {
  std::map<std::pair<dev_t, ino_t>, std::filesystem::path> all;
  for (auto& e : std::filesystem::recursive_directory_iterator(top))
    if (e.is_regular_file() && !e.is_symlink()) {
      struct stat st {};
      stat(e.path().c_str(), &st);
      all[{st.st_dev, st.st_ino}] = e.path();
    }
  return all;
}
std::map<std::pair<dev_t, ino_t>, std::filesystem::path> placed;  // as the change left them
void Meanwhile(HostCall call) {
  namespace fs = std::filesystem;
  ++reached[static_cast<int>(call)];
  // The lookup's own calls before the name's first look change what the
  // rules name, which this property does not model; after it they count.
  const bool lookup = call == HostCall::OpenDirectory || call == HostCall::List || call == HostCall::Has;
  if (looks == 0 && lookup) return;
  if (++looks != at) return;
  ++changed;
  std::error_code ec;
  auto plant = [&](const fs::path& p, const std::string& bytes) {
    std::ofstream(p) << bytes;
    struct stat st {};
    stat(p.c_str(), &st);
    planted.emplace_back(st.st_dev, st.st_ino);
  };
  switch (change) {
    case 0: fs::rename(top / "m/a/b", top / "m/v/b", ec); break;
    case 1:
      fs::rename(top / "m/a", top / "m/z", ec);
      fs::create_directory(top / "m/a", ec);
      plant(top / "m/a/out.mm", "impostor");
      break;
    case 2: plant(top / "m/a" / AliasOf("long-report.mm"), "planted"); break;
    case 3: plant(top / "m/a/OUT.MM", "twin"); break;
    case 4: {
      struct stat st {};
      stat((top / "m/a/out.mm").c_str(), &st);
      removed = {st.st_dev, st.st_ino};
      fs::remove(top / "m/a/out.mm", ec);
      fs::create_symlink("../v/out.mm", top / "m/a/out.mm", ec);
      break;
    }
    case 5: fs::permissions(top / "m/a/out.mm", fs::perms::owner_read, ec); break;
    // Spelled as typed, beside the LOUD.MM that the name found.
    case 6: plant(top / "m/a/loud.mm", "planted"); break;
    case 7: {  // a FIFO where the target was
      struct stat st {};
      stat((top / "m/a/out.mm").c_str(), &st);
      removed = {st.st_dev, st.st_ino};
      fs::remove(top / "m/a/out.mm", ec);
      mkfifo((top / "m/a/out.mm").c_str(), 0666);
      break;
    }
    case 8:  // the target's directory turned into a link to another
      fs::rename(top / "m/a", top / "m/a0", ec);
      fs::create_directory_symlink("v", top / "m/a", ec);
      break;
    case 9: fs::create_directory_symlink("../v", top / "m/a" / AliasOf("long-report.mm"), ec); break;
    default: {
      // Another file moved over the target's name.
      struct stat st {};
      stat((top / "m/a/out.mm").c_str(), &st);
      removed = {st.st_dev, st.st_ino};
      plant(top / "m/a/.new", "impostor");
      fs::rename(top / "m/a/.new", top / "m/a/out.mm", ec);
      // Before the run's first look, the new file is the one its name reaches.
      if (looks == 1) retarget = planted.back();
      break;
    }
  }
  placed = Places();
}
}  // namespace adversary

TEST(HostDosProperty, AChangeBetweenTwoHostCallsReachesNoOtherFile) {
  namespace fs = std::filesystem;
  // VARNO_NAMES_SEED replays one schedule, as a failure prints it.
  const char* replay = std::getenv("VARNO_NAMES_SEED");
  const unsigned first = replay ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10)) : std::random_device{}();
  const unsigned count = replay ? 1 : 1200;
  const std::vector<std::string> names = {"..\\out.mm", "..\\..\\a\\out.mm", "full", "..\\" + AliasOf("long-report.mm"),
                                          "..\\loud.mm"};
  int schedules = 0, looks = 0, changes = 0;
  for (unsigned seed = first; seed < first + count && !HasFailure(); ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const std::string name = names[rng() % names.size()];
    const bool append = rng() % 2;
    TempDir dir;
    fs::create_directories(dir.path() / "m/a/b");
    fs::create_directories(dir.path() / "m/v");
    dir.Write("m/a/out.mm", "a's");
    dir.Write("m/a/long-report.mm", "long");
    dir.Write("m/a/LOUD.MM", "loud");
    dir.Write("m/v/out.mm", "v's");
    dir.Write("m/a/b/in.txt", "in");
    // Every file by identity, with its bytes; the target is the one the
    // name reaches before anything changes.
    auto files = [&] {
      std::map<std::pair<dev_t, ino_t>, std::string> all;
      for (auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file() && !e.is_symlink()) {
          struct stat st;
          stat(e.path().c_str(), &st);
          all[{st.st_dev, st.st_ino}] = varno::testing::ReadFile(e.path());
        }
      return all;
    };
    auto id = [](const fs::path& p) {
      struct stat st {};
      stat(p.c_str(), &st);
      return std::make_pair(st.st_dev, st.st_ino);
    };
    const auto start_target = id(dir.path() / (name.find('~') != std::string::npos      ? "m/a/long-report.mm"
                                               : name.find("loud") != std::string::npos ? "m/a/LOUD.MM"
                                                                                        : "m/a/out.mm"));
    const auto target_dir = id(dir.path() / "m/a");
    adversary::looks = adversary::changed = 0;
    adversary::at = 1 + static_cast<int>(rng() % 14);
    adversary::change = static_cast<int>(rng() % 11);
    adversary::top = dir.path();
    adversary::planted.clear();
    adversary::removed = adversary::retarget = {};
    SCOPED_TRACE(::testing::Message() << name << (append ? " appended" : " replaced") << ", change "
                                      << adversary::change << " before host call " << adversary::at);
    const auto before = files();
    const auto places = adversary::Places();
    fs::path back = fs::current_path();
    fs::current_path(dir.path() / "m/a/b");
    {
      auto d = HostDos({"in.txt", name == "full" ? "out.mm" : name});
      std::string cwd;
      ASSERT_EQ(d->GetCurrentDirectory(0, cwd), 0);
      const std::string typed =
          name == "full" ? "C:\\" + cwd.substr(0, cwd.rfind('\\')) + "\\OUT.MM" : UpperAscii(name);
      d->Meanwhile(adversary::Meanwhile);
      std::uint16_t h = 0, done = 0;
      const bool exists = d->Open(typed, 0, h) == 0 && d->Close(h) == 0;
      bool open = false;
      if (append && exists) {
        open = d->Open(typed, 2, h) == 0;
      } else if (!exists || d->Delete(typed) == 0) {
        open = d->Create(typed, 0, h) == 0;
      }
      if (open) {
        std::uint32_t end = 0;
        d->Seek(h, 2, 0, end);
        d->Write(h, "+new", 4, done);
        d->Close(h);
      }
      d->Meanwhile(nullptr);
    }
    fs::current_path(back);
    ++schedules;
    looks += adversary::looks;
    changes += adversary::changed;
    const auto after = files();
    const bool retargeted = adversary::retarget != decltype(adversary::retarget){} &&
                            name.find('~') == std::string::npos && name.find("loud") == std::string::npos;
    const auto target = retargeted ? adversary::retarget : start_target;
    int made = 0;
    for (const auto& [file, bytes] : after) {
      auto was = file == adversary::removed ? before.end() : before.find(file);  // its number taken again
      // A planted file may take the number of the target that the run deleted.
      const bool planted =
          std::find(adversary::planted.begin(), adversary::planted.end(), file) != adversary::planted.end();
      if (planted && !(retargeted && file == target)) {
        EXPECT_TRUE(bytes == "planted" || bytes == "twin" || bytes == "impostor")
            << "a planted file changed: " << bytes;
      } else if (file == target) {
        const std::string old = was == before.end() ? "impostor" : was->second;
        EXPECT_TRUE(bytes == old || bytes == old + "+new" || bytes == "+new") << bytes;
      } else if (was != before.end()) {
        EXPECT_EQ(bytes, was->second) << "a file other than the target changed";
      } else {
        ++made;
        EXPECT_EQ(bytes, "+new") << "a file made with other bytes";
        bool in_target_dir = false;
        for (auto& e : fs::recursive_directory_iterator(dir.path()))
          if (e.is_regular_file() && id(e.path()) == file) in_target_dir = id(e.path().parent_path()) == target_dir;
        EXPECT_TRUE(in_target_dir) << "a file made in another directory";
      }
    }
    for (const auto& [file, bytes] : before) {
      if (file != target && file != adversary::removed) {
        EXPECT_TRUE(after.count(file)) << "a file other than the target was removed: " << bytes;
      }
    }
    const auto& expected_places = adversary::changed ? adversary::placed : places;
    for (const auto& [file, place] : adversary::Places()) {
      if (auto was = expected_places.find(file);
          was != expected_places.end() && file != target && file != adversary::removed) {
        EXPECT_EQ(place, was->second) << "a file moved";
      }
    }
    EXPECT_LE(made, 1);
  }
  // Most schedules must meet their change: a look that is never reached
  // would leave the property untried.
  if (count > 1) {
    EXPECT_GT(changes, schedules / 2);
  }
  // And every kind of host call of the sequence is met, so that a change
  // before each of them is tried.
  static const char* const kCalls[kHostCalls] = {"open directory", "list",  "has",  "stat",     "open",
                                                 "identify",       "lands", "lock", "truncate", "remove"};
  std::printf(
      "%d schedules from seed %u, %d calls of the open, create and delete, %d changed the tree; host calls met:",
      schedules, first, looks, changes);
  for (int k = 0; k < kHostCalls; ++k) std::printf(" %s %d", kCalls[k], adversary::reached[k]);
  std::printf("\n");
  if (count > 1) {
    for (HostCall c :
         {HostCall::Stat, HostCall::Open, HostCall::Identify, HostCall::Lands, HostCall::Lock, HostCall::Remove}) {
      EXPECT_GT(adversary::reached[static_cast<int>(c)], 0) << kCalls[static_cast<int>(c)];
    }
  }
}

// A directory of the way is held once found: swapped for another while
// the run goes on, the name still reaches the one it found.
TEST(HostDos, ADirectoryOnceFoundIsTheOneReached) {
  HostDir host;
  std::filesystem::create_directory("sub");
  std::ofstream("sub/f.txt") << "first";
  auto d = HostDos({"sub/f.txt"});
  std::string cwd;
  ASSERT_EQ(d->GetCurrentDirectory(0, cwd), 0);
  EXPECT_EQ(ReadThrough(*d, "C:\\" + cwd + "\\SUB\\F.TXT"), "first");
  std::filesystem::rename("sub", "gone");
  std::filesystem::create_directory("sub");
  std::ofstream("sub/f.txt") << "second";
  EXPECT_EQ(ReadThrough(*d, "C:\\" + cwd + "\\SUB\\F.TXT"), "first");
  std::uint16_t h = 0, done = 0;
  ASSERT_EQ(d->Create("C:\\" + cwd + "\\SUB\\NEW.TXT", 0, h), 0);
  EXPECT_EQ(d->Write(h, "new", 3, done), 0);
  EXPECT_EQ(d->Close(h), 0);
  EXPECT_EQ(host.dir().Files(), (std::map<std::string, std::string>{
                                    {"gone/f.txt", "first"}, {"gone/NEW.TXT", "new"}, {"sub/f.txt", "second"}}));
}

// Each word keeps its own spellings, component by component, though the
// DOS forms of two words meet: the probe of a word identifies what it
// names, and its full name reaches that from then on.
TEST(HostDos, EachWordKeepsItsOwnSpellings) {
  HostDir host;
  std::filesystem::create_directory("longdirname_06");
  std::ofstream("longdirname_06/in.txt") << "six";
  std::ofstream("longdirname_06/out.mm") << "victim";
  auto d = HostDos({"longdirname_06/in.txt", "longdirname_05/out.mm"});
  std::string cwd;
  ASSERT_EQ(d->GetCurrentDirectory(0, cwd), 0);
  const std::string full = "C:\\" + cwd + "\\LONGDIRN.AME\\";
  std::uint16_t h = 0;
  ASSERT_EQ(d->Open("LONGDIRNAME_06/IN.TXT", 0, h), 0);  // the probe, as the runtime passes the word
  d->Close(h);
  EXPECT_EQ(ReadThrough(*d, full + "IN.TXT"), "six");
  EXPECT_EQ(d->Open("LONGDIRNAME_05/OUT.MM", 0, h), kPathNotFound);
  EXPECT_EQ(d->Open(full + "OUT.MM", 1, h), kPathNotFound);
  EXPECT_EQ(d->Create(full + "OUT.MM", 0, h), kPathNotFound);
  EXPECT_EQ(host.dir().Read("longdirname_06/out.mm"), "victim");

  // Words of one upper-cased form: either spelling could be meant.
  std::ofstream("OUt.mm") << "one";
  std::ofstream("out.MM") << "two";
  auto both = HostDos({"oUt.Mm", "OUt.mm"});
  EXPECT_EQ(both->Open("OUT.MM", 0, h), kFileNotFound);
  EXPECT_EQ(both->Create("OUT.MM", 0, h), kAccessDenied);
  EXPECT_EQ(host.dir().Read("OUt.mm"), "one");
}

// A create never follows a link, a write never goes through one, and
// neither cuts nor writes a file that another handle of the run holds,
// under any name.
TEST(HostDos, ACreateMakesOrCutsOnlyTheEntryNamed) {
  TempDir top;
  top.Write("victim", "victim");
  std::filesystem::create_directory(top.path() / "run");
  top.Write("run/in.txt", "answers");
  std::filesystem::create_symlink("../victim", top.path() / "run/link.mm");
  std::filesystem::create_symlink("../made", top.path() / "run/dangling.mm");
  std::filesystem::create_symlink("in.txt", top.path() / "run/soft.mm");
  std::filesystem::create_hard_link(top.path() / "run/in.txt", top.path() / "run/hard.mm");
  const std::map<std::string, std::string> before = top.Files();
  std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(top.path() / "run");
  auto d = HostDos();
  std::uint16_t in = 0, h = 0;
  ASSERT_EQ(d->Open("IN.TXT", kAccessRead | kShareDenyNone, in), 0);  // as under -s
  for (const char* name : {"LINK.MM", "DANGLING.MM", "SOFT.MM", "HARD.MM"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(d->Create(name, 0, h), kAccessDenied);
  }
  for (const char* name : {"LINK.MM", "SOFT.MM"}) {  // a link is followed for reading only
    SCOPED_TRACE(name);
    EXPECT_EQ(d->Open(name, kAccessWrite, h), kAccessDenied);
    EXPECT_EQ(d->Open(name, kAccessReadWrite, h), kAccessDenied);
  }
  EXPECT_EQ(d->Open("HARD.MM", kAccessReadWrite, h), kAccessDenied);  // the file of another handle
  EXPECT_EQ(d->GetExtendedError(), kSharingViolation);
  d->Close(in);
  std::filesystem::current_path(back);
  EXPECT_EQ(top.Files(), before);
}

// An entry that another program changed after the run first saw it (made,
// removed, replaced, turned into a link) is not used: the call fails as for
// a sharing violation and the entry is left as it is.
TEST(HostDos, AnEntryChangedSinceTheRunSawItIsNotUsed) {
  struct Row {
    const char* what;
    bool existed;                                     // when the run first looked
    void (*change)(const std::filesystem::path& at);  // then, behind its back
  };
  const Row rows[] = {
      {"made meanwhile", false, [](const std::filesystem::path& at) { std::ofstream(at / "f.mm") << "theirs"; }},
      {"made a link meanwhile", false,
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("victim", at / "f.mm"); }},
      {"replaced", true,
       [](const std::filesystem::path& at) {
         std::ofstream(at / "other") << "theirs";
         std::filesystem::rename(at / "other", at / "f.mm");
       }},
      {"turned into a link", true,
       [](const std::filesystem::path& at) {
         std::filesystem::remove(at / "f.mm");
         std::filesystem::create_symlink("victim", at / "f.mm");
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HostDir host;
    const std::filesystem::path at = std::filesystem::current_path();
    std::ofstream("victim") << "victim";
    if (r.existed) std::ofstream("f.mm") << "mine";
    auto d = HostDos({"f.mm"});
    std::uint16_t h = 0;
    EXPECT_EQ(d->Open("F.MM", 0, h), r.existed ? 0 : kFileNotFound);  // the probe, by the word
    if (r.existed) d->Close(h);
    r.change(at);
    const std::map<std::string, std::string> changed = host.dir().Files();
    EXPECT_EQ(d->Open("F.MM", kAccessReadWrite, h), kAccessDenied);
    EXPECT_EQ(d->GetExtendedError(), kSharingViolation);
    EXPECT_EQ(d->Create("F.MM", 0, h), kAccessDenied);
    EXPECT_EQ(d->Delete("F.MM"), kAccessDenied);
    EXPECT_EQ(host.dir().Files(), changed);
  }
}

// The lookup lists each directory once in a run, however often its names
// are asked for, and a name spelled as it stands needs no listing at all.
TEST(HostDos, EachDirectoryIsListedOnce) {
  static int listings = 0;
  HostDir host;
  std::filesystem::create_directory("documents");
  std::ofstream("documents/in.txt") << "x";
  auto d = HostDos({"documents/in.txt", "documents/out.mm"});
  d->FailHostSteps([](PosixDos::HostStep step) {
    listings += step == PosixDos::HostStep::List;
    return false;
  });
  std::string cwd;
  ASSERT_EQ(d->GetCurrentDirectory(0, cwd), 0);
  const int ancestors = listings;  // each parent of the working directory, for its name
  EXPECT_GT(ancestors, 0);
  std::uint16_t h = 0;
  ASSERT_EQ(d->Open("DOCUMENTS/IN.TXT", 0, h), 0);
  d->Close(h);
  EXPECT_EQ(listings, ancestors) << "a name as spelled needs no listing";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadThrough(*d, "C:\\" + cwd + "\\DOCUMENT.S\\IN.TXT"), "x");
    EXPECT_EQ(d->Open("C:\\" + cwd + "\\DOCUMENT.S\\OUT.MM", 0, h), kFileNotFound);  // lists documents once
    EXPECT_EQ(d->Open("DOC~MEHX\\OUT.MM", 0, h), kFileNotFound);                     // and the working one once
  }
  EXPECT_EQ(listings, ancestors + 2);
}

// One directory in memory, for the lookup alone: a find tells its
// entries apart by their sizes, the entry's place in the listing plus one.
class DirectoryInMemory final : public HostFiles {
 public:
  std::vector<std::string> names;
  std::vector<std::string> shorts;  // the file system's short name of each, where it gives them

  Status OpenDirectory(const ::dos::HostDir* parent, const std::string& name, bool, ::dos::HostDir& dir) override {
    if (parent) return kPathNotFound;
    dir.path = name;
    dir.large = large;
    return 0;
  }
  Status List(const ::dos::HostDir&, std::vector<std::string>& out, std::vector<std::string>& out_shorts,
              bool& whole) override {
    ++listings;
    out = names;
    out_shorts = shorts;
    out_shorts.resize(names.size());
    whole = true;
    return 0;
  }
  bool Has(const ::dos::HostDir&, const std::string& name) override { return Place(name) > 0; }
  bool Describe(const ::dos::HostDir&, const std::string& name, FindData& found) override {
    found.size = Place(name);
    return found.size > 0;
  }
  void CloseDirectory(::dos::HostDir&) override {}
  bool large = false;  // as the directory is opened
  int listings = 0;
  std::string Join(const std::string& dir, const std::string& name) override { return dir + name; }

 private:
  std::uint32_t Place(const std::string& name) const {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : static_cast<std::uint32_t>(it - names.begin() + 1);
  }
};

// A short name of the file system (as Windows lists it) is one more name
// its entry answers to and never a way in: a name that is one reaches no
// entry, neither its owner nor another entry spelled as it or aliased so,
// and names nothing to make. Other names are not changed by it.
TEST(HostNames, AFileSystemShortNameReachesNone) {
  struct Case {
    std::vector<std::string> names, shorts;
    std::string asked;
    const char* reaches;  // the entry, or null for none (ambiguous)
  };
  const std::string alias = AliasOf("long-report.mm");
  const Case cases[] = {
      {{"documents", "DOCU~OWL"}, {"DOCU~OWL", ""}, "DOCU~OWL", nullptr},  // one's spelling, another's short name
      {{"documents"}, {"DOCU~OWL"}, "DOCU~OWL", nullptr},                  // the short name alone
      {{"marc-report.txt", "x"}, {"MARC~DAC.TXT", ""}, "MARC~DAC.TXT", nullptr},
      {{"long-report.mm", "x"}, {"", alias}, alias, nullptr},  // one's alias, another's short name
      {{"long-report.mm", "x"}, {"LONG~ZZZ.MM", ""}, alias, "long-report.mm"},
      {{"documents", "x"}, {"DOCU~OWL", ""}, "X", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    DirectoryInMemory files;
    files.names = c.names;
    files.shorts = c.shorts;
    HostNames names(files, false);
    HostNames::Dir* root = nullptr;
    ASSERT_EQ(names.Root("/", root), 0);
    names.SetCurrent(root);
    HostEntry e;
    ASSERT_EQ(names.Resolve(root, c.asked, {c.asked}, e), 0);
    if (c.reaches) {
      EXPECT_TRUE(e.exists && !e.ambiguous && e.entry == c.reaches) << e.entry;
    } else {
      EXPECT_TRUE(e.ambiguous && !e.exists) << e.entry;
    }
  }
}

// What a run of the lookup shows for a directory: by DOS name, the entry.
std::map<std::string, std::string> Shown(DirectoryInMemory& files) {
  HostNames names(files, false);
  HostNames::Dir* root = nullptr;
  EXPECT_EQ(names.Root("/", root), 0);
  names.SetCurrent(root);
  HostEntry all;
  EXPECT_EQ(names.Resolve(root, "*.*", {"*.*"}, all), 0);
  std::vector<FindData> found;
  names.Matching(all, found);
  std::map<std::string, std::string> shown;
  for (const FindData& f : found) {
    EXPECT_FALSE(shown.count(f.name)) << f.name << " shown twice";
    shown[f.name] = files.names.at(f.size - 1);
    HostEntry e;  // and the name, asked for, reaches that entry
    EXPECT_EQ(names.Resolve(root, f.name, {f.name}, e), 0);
    EXPECT_TRUE(e.exists && e.entry == shown[f.name]) << f.name << " reaches " << e.entry;
  }
  return shown;
}

// What a name reaches in a directory, and how: the entry, or none.
std::string Reached(DirectoryInMemory& files, const std::vector<std::string>& words, const std::string& name) {
  HostNames names(files, false);
  for (const std::string& w : words) names.Spell(UpperAscii(w), w);
  HostNames::Dir* root = nullptr;
  EXPECT_EQ(names.Root("/", root), 0);
  names.SetCurrent(root);
  HostEntry e;
  Status st = names.Resolve(root, name, {name}, e);
  return st            ? "error " + std::to_string(st)
         : e.ambiguous ? "ambiguous"
         : e.exists    ? "entry " + e.entry
                       : "new " + e.entry;
}

// A name that no word is, where words spell its component in several ways
// (res.mm and Res.mm, typed beside each other), reaches what each of those
// spellings reaches, or none.
TEST(HostNamesProperty, ANameOfSeveralSpellingsReachesWhatEachReaches) {
  struct Row {
    std::vector<std::string> listing;
    std::string reached;
  };
  const Row rows[] = {{{"res.mm", "Res.mm"}, "ambiguous"}, {{"res.mm"}, "entry res.mm"}, {{"RES.MM"}, "entry RES.MM"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.listing.size());
    DirectoryInMemory files;
    files.names = r.listing;
    HostNames names(files, false);
    for (const char* w : {"res.mm", "Res.mm"}) names.Spell(UpperAscii(w), w);
    HostNames::Dir* root = nullptr;
    ASSERT_EQ(names.Root("/", root), 0);
    names.SetCurrent(root);
    HostEntry e;
    ASSERT_EQ(names.Resolve(root, ".\\RES.MM", {".", "RES.MM"}, e), 0);
    EXPECT_EQ(e.ambiguous ? "ambiguous" : e.exists ? "entry " + e.entry : "new " + e.entry, r.reached);
  }
}

// A directory too large to list is searched by the case forms of a name,
// and not listed: every name, typed or not, reaches there what the listing
// would have found.
TEST(HostNamesProperty, CaseFormsFindWhatTheListingFinds) {
  const unsigned first = std::random_device{}();
  for (unsigned seed = first; seed < first + 400; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* stems[] = {"out.mm", "data", "in.txt", "answers.txt", "x~1", "documents", "a1b2", "123.456"};
    auto invent = [&] {
      std::string n = stems[pick(8)];
      for (char& c : n)
        if (std::isalpha(static_cast<unsigned char>(c)) && pick(3) == 0) c ^= 0x20;
      return n;
    };
    DirectoryInMemory files;
    for (int i = 0, n = pick(12); i < n; ++i) {
      std::string name = invent();
      if (std::find(files.names.begin(), files.names.end(), name) == files.names.end()) files.names.push_back(name);
    }
    const std::string typed = invent();
    for (const std::string& name : {UpperAscii(typed), FullNameForm(typed).value_or(UpperAscii(typed))}) {
      SCOPED_TRACE(typed + " as " + name);
      files.large = false;
      const std::string listed = Reached(files, {typed}, name), untyped = Reached(files, {}, name);
      files.large = true;
      files.listings = 0;
      EXPECT_EQ(Reached(files, {typed}, name), listed);
      EXPECT_EQ(Reached(files, {}, name), untyped);
      if (name.find('~') == std::string::npos) {
        EXPECT_EQ(files.listings, 0) << "a large directory listed";
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// Generated directories of hostile names (case twins, long names sharing a
// prefix, names spelled as another's alias, names DOS cannot hold): every
// name shown is one entry's alone and reaches it, every entry with a DOS
// name of its own that no twin or alias of another shares is shown under
// it, and an alias shown
// names the same entry, or nothing, once siblings come and go.
TEST(HostNamesProperty, ShownNamesReachTheirOwnEntriesAndStay) {
  const unsigned first = std::random_device{}();
  for (unsigned seed = first; seed < first + 400; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* stems[] = {"data", "longdirname_", "repoA_dir_", "in.txt", "a\\b", "x", "report.2024.", ".hidden"};
    auto invent = [&](const std::vector<std::string>& others) {
      std::string n = stems[pick(8)];
      if (pick(2)) n += std::to_string(pick(120));
      if (!others.empty() && pick(6) == 0) n = AliasOf(others[pick(static_cast<int>(others.size()))], pick(3));
      for (char& c : n)
        if (std::isalpha(static_cast<unsigned char>(c)) && pick(4) == 0) c ^= 0x20;
      return n;
    };
    DirectoryInMemory files;
    for (int i = 0, n = 1 + pick(30); i < n; ++i) {
      std::string name = invent(files.names);
      if (std::find(files.names.begin(), files.names.end(), name) == files.names.end()) files.names.push_back(name);
    }
    const std::map<std::string, std::string> before = Shown(files);
    for (const std::string& e : files.names) {
      bool twin = std::any_of(files.names.begin(), files.names.end(), [&](const std::string& o) {
        bool alias = false;
        for (int k = 0; k < kAliasAttempts; ++k) alias = alias || AliasOf(o, k) == UpperAscii(e);
        return o != e && (SameIgnoringCase(o, e) || alias);
      });
      if (IsValid83(e) && !twin) {
        EXPECT_EQ(before.count(UpperAscii(e)) ? before.at(UpperAscii(e)) : "", e) << "own name of " << e;
      }
    }
    // Siblings come and go; the entries shown under an alias stay.
    std::set<std::string> kept;
    for (const auto& [dos, entry] : before)
      if (dos.find('~') != std::string::npos) kept.insert(entry);
    std::vector<std::string> next;
    for (const std::string& e : files.names)
      if (kept.count(e) || pick(3)) next.push_back(e);
    for (int i = 0, n = pick(20); i < n; ++i) {
      std::string name = invent(next);
      bool spelled_as_shown = before.count(name) > 0;  // an entry's own spelling is its own
      if (!spelled_as_shown && std::find(next.begin(), next.end(), name) == next.end()) next.push_back(name);
    }
    files.names = next;
    const std::map<std::string, std::string> after = Shown(files);
    HostNames later(files, false);
    HostNames::Dir* root = nullptr;
    ASSERT_EQ(later.Root("/", root), 0);
    for (const auto& [dos, entry] : before) {
      if (dos.find('~') == std::string::npos) continue;
      HostEntry e;
      ASSERT_EQ(later.Resolve(root, dos, {dos}, e), 0);
      EXPECT_TRUE(!e.exists || e.entry == entry) << dos << " named " << entry << ", now " << e.entry;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace dos
