// One conformance suite for both DOS implementations, then what only the
// host layer does: aliases, spellings, devices, permissions and the console.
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
#include "dos/sim_dos.hpp"
#include "tests/temp_dir.hpp"

namespace dos {
namespace {

using varno::testing::TempDir;

// The current directory of the host layer is the process's: each test
// works inside a temporary directory and goes back afterwards.
class HostDir {
 public:
  HostDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~HostDir() { std::filesystem::current_path(old_); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path old_;
};

// The whole of a file, read through a DOS 512 bytes at a time.
std::string ReadThrough(Dos& dos, const std::string& name) {
  std::uint16_t h = 0, got = 0;
  EXPECT_EQ(dos.Open(name, 0, h), 0) << name;
  std::string all;
  char buffer[512];
  do {
    EXPECT_EQ(dos.Read(h, buffer, 512, got), 0);
    EXPECT_LE(got, 512);
    all.append(buffer, got);
  } while (got > 0);
  EXPECT_EQ(dos.Close(h), 0);
  return all;
}

// An implementation under the conformance suite, and what the suite needs
// of it besides the DOS calls: entries that the calls cannot make.
class Implementation {
 public:
  virtual ~Implementation() = default;
  virtual Dos& dos() = 0;
  // In the current directory.
  virtual void MakeReadOnly(const std::string& name) = 0;
  virtual void MakeDirectory(const std::string& name) = 0;
};

class Simulated final : public Implementation {
 public:
  Simulated() {
    sim_.AddDirectory("C:\\WORK");
    sim_.SetCurrentDirectory("WORK");
  }
  Dos& dos() override { return sim_; }
  void MakeReadOnly(const std::string& name) override {
    sim_.AddFile("C:\\WORK\\" + name, sim_.FileData("C:\\WORK\\" + name).value_or(""), kAttributeReadOnly);
  }
  void MakeDirectory(const std::string& name) override { sim_.AddDirectory("C:\\WORK\\" + name); }

 private:
  SimDos sim_;
};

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

struct Maker {
  const char* name;
  std::unique_ptr<Implementation> (*make)();
};

class Conformance : public ::testing::TestWithParam<Maker> {
 protected:
  void SetUp() override {
    impl_ = GetParam().make();
    dos_ = &impl_->dos();
  }
  void TearDown() override { impl_.reset(); }

  std::uint16_t MakeFile(const std::string& name, const std::string& bytes) {
    std::uint16_t h = 0, done = 0;
    EXPECT_EQ(dos_->Create(name, 0, h), 0);
    EXPECT_EQ(dos_->Write(h, bytes.data(), static_cast<std::uint16_t>(bytes.size()), done), 0);
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(dos_->Close(h), 0);
    return h;
  }
  std::string ReadBack(const std::string& name) { return ReadThrough(*dos_, name); }
  std::string Here() {
    std::string path;
    dos_->GetCurrentDirectory(0, path);
    return "C:\\" + path;
  }

  std::unique_ptr<Implementation> impl_;
  Dos* dos_ = nullptr;
};

TEST_P(Conformance, WritesAndReadsWhatItWasGiven) {
  std::string bytes(1300, 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  MakeFile("DATA.BIN", bytes);
  EXPECT_EQ(ReadBack("data.bin"), bytes);
  EXPECT_EQ(ReadBack("C:DATA.BIN"), bytes);
}

TEST_P(Conformance, SeekAndCut) {
  MakeFile("CUT.TXT", "0123456789");
  std::uint16_t h = 0, done = 0;
  std::uint32_t at = 0;
  ASSERT_EQ(dos_->Open("CUT.TXT", 2, h), 0);
  EXPECT_EQ(dos_->Seek(h, 2, 0, at), 0);
  EXPECT_EQ(at, 10u);
  EXPECT_EQ(dos_->Seek(h, 0, 4, at), 0);
  char c;
  EXPECT_EQ(dos_->Read(h, &c, 1, done), 0);
  EXPECT_EQ(c, '4');
  EXPECT_EQ(dos_->Write(h, "ab", 2, done), 0);
  EXPECT_EQ(dos_->Write(h, "", 0, done), 0);  // cuts here
  EXPECT_EQ(dos_->Close(h), 0);
  EXPECT_EQ(ReadBack("CUT.TXT"), "01234ab");
}

// A handle does what it was opened for: reading one opened for writing, or
// writing one opened for reading, is access denied. Create opens for both.
TEST_P(Conformance, HandlesKeepTheirAccess) {
  MakeFile("F.TXT", "data");
  std::uint16_t h = 0, done = 0;
  char buffer[4];
  ASSERT_EQ(dos_->Open("F.TXT", kAccessRead, h), 0);
  EXPECT_EQ(dos_->Write(h, "x", 1, done), kAccessDenied);
  EXPECT_EQ(dos_->Close(h), 0);
  ASSERT_EQ(dos_->Open("F.TXT", kAccessWrite, h), 0);
  EXPECT_EQ(dos_->Read(h, buffer, 4, done), kAccessDenied);
  EXPECT_EQ(dos_->Close(h), 0);
  ASSERT_EQ(dos_->Create("NEW.TXT", 0, h), 0);
  EXPECT_EQ(dos_->Write(h, "ab", 2, done), 0);
  std::uint32_t at = 0;
  EXPECT_EQ(dos_->Seek(h, 0, 0, at), 0);
  EXPECT_EQ(dos_->Read(h, buffer, 4, done), 0);
  EXPECT_EQ(std::string(buffer, done), "ab");
  EXPECT_EQ(dos_->Close(h), 0);
  EXPECT_EQ(ReadBack("F.TXT"), "data");
}

TEST_P(Conformance, ErrorsOfOpenCreateAndDelete) {
  std::uint16_t h = 0;
  MakeFile("RO.TXT", "x");
  impl_->MakeReadOnly("RO.TXT");
  impl_->MakeDirectory("SUB");
  EXPECT_EQ(dos_->Open("NONE.TXT", 0, h), kFileNotFound);
  EXPECT_EQ(dos_->Open("NODIR\\X.TXT", 0, h), kPathNotFound);
  EXPECT_EQ(dos_->Open("D:\\X.TXT", 0, h), kPathNotFound);
  EXPECT_EQ(dos_->Open("SUB", 0, h), kAccessDenied);
  EXPECT_EQ(dos_->Open("RO.TXT", 1, h), kAccessDenied);
  EXPECT_EQ(dos_->Create("RO.TXT", 0, h), kAccessDenied);
  EXPECT_EQ(dos_->Create("NODIR\\X.TXT", 0, h), kPathNotFound);
  EXPECT_EQ(dos_->Delete("RO.TXT"), kAccessDenied);
  EXPECT_EQ(dos_->Delete("NONE.TXT"), kFileNotFound);
  EXPECT_EQ(dos_->Delete("SUB"), kAccessDenied);
  EXPECT_EQ(dos_->Open("RO.TXT", 0, h), 0);
  EXPECT_EQ(dos_->Close(h), 0);
  EXPECT_EQ(dos_->Close(h), kInvalidHandle);
}

TEST_P(Conformance, FindMatchesOrdinaryFilesOnly) {
  MakeFile("A.TXT", "a");
  MakeFile("B.TXT", "b");
  MakeFile("C.DOC", "c");
  MakeFile("RO.TXT", "r");
  impl_->MakeReadOnly("RO.TXT");
  impl_->MakeDirectory("D.TXT");
  for (const std::string& pattern : {std::string("*.TXT"), Here() + "\\*.TXT"}) {
    SCOPED_TRACE(pattern);
    FindData f;
    std::set<std::string> found;
    for (Status st = dos_->FindFirst(pattern, 0, f); st == 0; st = dos_->FindNext(f)) found.insert(f.name);
    EXPECT_EQ(found, (std::set<std::string>{"A.TXT", "B.TXT", "RO.TXT"}));
  }
  FindData f;
  EXPECT_EQ(dos_->FindFirst("RO.TXT", 0, f), 0);  // each kind of entry by its own name
  EXPECT_EQ(f.attributes & kAttributeReadOnly, kAttributeReadOnly);
  EXPECT_EQ(dos_->FindFirst("D.TXT", 0, f), kFileNotFound);
  EXPECT_EQ(dos_->FindFirst("NONE.TXT", 0, f), kFileNotFound);
  EXPECT_EQ(dos_->FindFirst("*.XYZ", 0, f), kFileNotFound);
  EXPECT_EQ(dos_->FindFirst("?.DOC", 0, f), 0);
  EXPECT_EQ(f.name, "C.DOC");
  EXPECT_EQ(dos_->FindNext(f), kNoMoreFiles);
}

TEST_P(Conformance, DevicesByNameInAnyDirectory) {
  std::uint16_t h = 0, info = 0, done = 0;
  for (const char* name : {"NUL", "nul.txt", "C:\\NUL", ".\\NUL.ABC"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(dos_->Open(name, 1, h), 0);
    EXPECT_EQ(dos_->GetDeviceInfo(h, info), 0);
    EXPECT_TRUE(info & kInfoDevice);
    EXPECT_EQ(dos_->Write(h, "abc", 3, done), 0);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(dos_->SetDeviceInfo(h, (info | kInfoRaw) & 0xFF), 0);
    EXPECT_EQ(dos_->Close(h), 0);
  }
  EXPECT_EQ(dos_->Open("NODIR\\NUL", 0, h), kPathNotFound);
  FindData f;
  EXPECT_NE(dos_->FindFirst("NUL", 0, f), 0);
}

TEST_P(Conformance, CurrentDirectoryAndDrive) {
  std::string path;
  EXPECT_EQ(dos_->CurrentDrive(), 2);
  EXPECT_EQ(dos_->GetCurrentDirectory(0, path), 0);
  EXPECT_FALSE(path.empty());
  EXPECT_NE(path.front(), '\\');
  EXPECT_EQ(dos_->GetCurrentDirectory(4, path), kInvalidDrive);
  MakeFile("HERE.TXT", "here");
  dos_->GetCurrentDirectory(0, path);
  EXPECT_EQ(ReadBack("C:\\" + path + "\\HERE.TXT"), "here");
}

INSTANTIATE_TEST_SUITE_P(EveryDos, Conformance,
                         ::testing::Values(Maker{"Simulated",
                                                 [] { return std::unique_ptr<Implementation>(new Simulated); }},
                                           Maker{"Host", [] { return std::unique_ptr<Implementation>(new Host); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// What follows only the host layer does.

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

// Redirected, the console gathers its bytes: 4 KiB, or at the first file
// call once the oldest is 50 ms old, and always before the run ends.
TEST(HostDos, RedirectedConsoleGathersBytes) {
  TempDir dir;
  std::string file = (dir.path() / "console").string();
  int saved = dup(1);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
  auto size = [&] { return std::filesystem::file_size(file); };
  std::uintmax_t first, young, aged, big;
  {
    auto d = HostDos();
    std::uint16_t h = 0;
    d->ConsoleOutput("abc");
    first = size();
    d->Open("NUL", 0, h);
    young = size();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    d->ConsoleOutput("d");
    d->Close(h);
    d->Open("NUL", 0, h);
    aged = size();
    d->ConsoleOutput(std::string(5000, 'e'));
    big = size();
    d->ConsoleOutput("f");
  }
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(young, 0u);
  EXPECT_EQ(aged, 4u);
  EXPECT_EQ(big, 5004u);
  EXPECT_EQ(std::filesystem::file_size(file), 5005u);
}

}  // namespace
}  // namespace dos
