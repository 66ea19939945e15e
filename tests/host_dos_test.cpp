// The host layer on POSIX: the conformance suite, then what only it does:
// aliases, spellings, links, sharing between runs, devices and the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "dos/posix_dos.hpp"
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

 private:
  static char** Argv() {
    static char name[] = "varno";
    static char* argv[] = {name, nullptr};
    return argv;
  }
  HostDir dir_;  // first: the layer starts inside it
  PosixDos dos_{1, Argv()};
};

INSTANTIATE_TEST_SUITE_P(Host, Conformance,
                         ::testing::Values(Maker{"Host", [] { return std::unique_ptr<Implementation>(new Host); }}),
                         [](const auto& info) { return std::string(info.param.name); });

std::unique_ptr<PosixDos> HostDos(std::vector<std::string> words = {}) {
  static std::vector<std::string> store;
  static std::vector<char*> argv;
  store = words;
  store.insert(store.begin(), "varno");
  argv.clear();
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  return std::make_unique<PosixDos>(static_cast<int>(store.size()), argv.data());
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
  for (Status st = d->FindFirst("DOCUME~1\\*.*", 0, f); st == 0; st = d->FindNext(f)) found.insert(f.name);
  EXPECT_EQ(found, (std::set<std::string>{"LONGFI~1.TEX", "LONGAN~1.TXT"}));
  EXPECT_EQ(d->Open("documents\\LONGANSWERS.TXT", 0, h), 0);
  EXPECT_EQ(d->Close(h), 0);
  EXPECT_EQ(d->Open("documents\\LONGANSW.TXT", 0, h), kFileNotFound) << "never shortened";

  std::filesystem::current_path("documents");
  std::string cwd;
  d->GetCurrentDirectory(0, cwd);
  EXPECT_TRUE(cwd.ends_with("\\DOCUME~1")) << cwd;
  std::filesystem::current_path("..");
}

TEST(HostDos, AliasStaysWhileOthersComeAndGo) {
  HostDir host;
  std::filesystem::create_directory("my-documents");
  auto d = HostDos();
  std::uint16_t h = 0;
  std::ofstream("my-documents/a.txt") << "a";
  ASSERT_EQ(d->Open("MY-DOC~1\\A.TXT", 0, h), 0);
  d->Close(h);
  std::filesystem::create_directory("my-docs-first");  // sorts before, but comes later
  std::filesystem::create_directory("my-doc-again");
  EXPECT_EQ(d->Open("MY-DOC~1\\A.TXT", 0, h), 0);
  d->Close(h);
  EXPECT_EQ(d->Open("MY-DOC~2\\A.TXT", 0, h), kFileNotFound);  // a newcomer's alias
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
  ASSERT_EQ(d->TrueName("LONGDI~1\\IN.TXT", first), 0);
  for (const char* path : {"LONGDIRE.CTO\\IN.TXT", "longdirectory\\.\\in.txt", "LONGDI~1\\HARD.TXT",
                           "LONGDI~1\\SOFT.TXT", "HERE\\IN.TXT"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(d->TrueName(path, name), 0);
    EXPECT_EQ(name, first);
  }
  ASSERT_EQ(d->TrueName("LONGDI~1\\OTHER.TXT", name), 0);
  EXPECT_NE(name, first);
  ASSERT_EQ(d->TrueName("LONGDI~1\\NEW.TXT", name), 0);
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

}  // namespace
}  // namespace dos
