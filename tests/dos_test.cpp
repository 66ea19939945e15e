// The conformance suite, here on the simulated DOS (the host layers and
// the in-memory primitives instantiate it beside their own tests).
#include <map>
#include <random>
#include <set>
#include <string>

#include "tests/dos_conformance.hpp"
#include "tests/doubles/sim_dos.hpp"

namespace dos {
namespace {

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

// 42h's positions are DOS's 32 bits: unsigned from the start, up to
// 4 GiB - 1 and no further, never before the start; a refused seek leaves
// the handle where it was.
TEST_P(Conformance, SeekReachesEveryPositionOfThirtyTwoBits) {
  MakeFile("P.TXT", "0123456789");
  std::uint16_t h = 0, done = 0;
  std::uint32_t at = 0;
  ASSERT_EQ(dos_->Open("P.TXT", kAccessRead, h), 0);
  EXPECT_EQ(dos_->Seek(h, 0, static_cast<std::int32_t>(0x80000000u), at), 0);
  EXPECT_EQ(at, 0x80000000u);
  EXPECT_EQ(dos_->Seek(h, 1, 0, at), 0);
  EXPECT_EQ(at, 0x80000000u);
  EXPECT_EQ(dos_->Seek(h, 0, static_cast<std::int32_t>(0xFFFFFFFFu), at), 0);
  EXPECT_EQ(at, 0xFFFFFFFFu);
  EXPECT_EQ(dos_->Seek(h, 1, 1, at), kAccessDenied);
  EXPECT_EQ(dos_->Seek(h, 2, -11, at), kInvalidFunction);
  EXPECT_EQ(dos_->Seek(h, 1, 0, at), 0);
  EXPECT_EQ(at, 0xFFFFFFFFu);
  EXPECT_EQ(dos_->Seek(h, 1, -0x7FFFFFFF, at), 0);
  EXPECT_EQ(at, 0x80000000u);
  EXPECT_EQ(dos_->Seek(h, 2, -3, at), 0);
  EXPECT_EQ(at, 7u);
  char c = 0;
  EXPECT_EQ(dos_->Read(h, &c, 1, done), 0);
  EXPECT_EQ(c, '7');
  EXPECT_EQ(dos_->Close(h), 0);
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

// Every access under every sharing mode, alone on the file: the sharing
// mode changes nothing of what the handle may do, and the read-only
// attribute still refuses any writing. Modes DOS does not know are refused.
TEST_P(Conformance, EveryAccessUnderEverySharingMode) {
  MakeFile("F.TXT", "data");
  MakeFile("RO.TXT", "data");
  impl_->MakeReadOnly("RO.TXT");
  for (std::uint8_t sharing : {kShareCompatible, kShareDenyAll, kShareDenyWrite, kShareDenyRead, kShareDenyNone})
    for (std::uint8_t access : {kAccessRead, kAccessWrite, kAccessReadWrite})
      for (std::uint8_t inherit : {0, static_cast<int>(kNotInherited)}) {
        const std::uint8_t mode = sharing | access | inherit;
        SCOPED_TRACE(static_cast<int>(mode));
        std::uint16_t h = 0, done = 0;
        char c = 0;
        ASSERT_EQ(dos_->Open("F.TXT", mode, h), 0);
        EXPECT_EQ(dos_->Read(h, &c, 1, done), access == kAccessWrite ? kAccessDenied : 0);
        EXPECT_EQ(dos_->Write(h, "D", 1, done), access == kAccessRead ? kAccessDenied : 0);
        EXPECT_EQ(dos_->Close(h), 0);
        const Status on_read_only = dos_->Open("RO.TXT", mode, h);
        EXPECT_EQ(on_read_only, access == kAccessRead ? 0 : kAccessDenied);
        if (on_read_only == 0) {
          EXPECT_EQ(dos_->Close(h), 0);
        }
      }
  EXPECT_EQ(ReadBack("F.TXT"), "DDta");
  EXPECT_EQ(ReadBack("RO.TXT"), "data");
  std::uint16_t h = 0;
  for (std::uint8_t mode : {0x03, 0x07, 0x50, 0x60, 0x72}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(dos_->Open("F.TXT", mode, h), kInvalidAccess);
    EXPECT_EQ(dos_->GetExtendedError(), kInvalidAccess);
  }
}

// 44h/06h: a file is ready for input until its end.
TEST_P(Conformance, InputStatusUntilTheEnd) {
  MakeFile("S.TXT", "abc");
  std::uint16_t h = 0, done = 0;
  bool ready = false;
  char buffer[8];
  ASSERT_EQ(dos_->Open("S.TXT", kAccessRead, h), 0);
  EXPECT_EQ(dos_->GetInputStatus(h, ready), 0);
  EXPECT_TRUE(ready);
  EXPECT_EQ(dos_->Read(h, buffer, 2, done), 0);
  EXPECT_EQ(dos_->GetInputStatus(h, ready), 0);
  EXPECT_TRUE(ready);
  EXPECT_EQ(dos_->Read(h, buffer, 8, done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(dos_->GetInputStatus(h, ready), 0);
  EXPECT_FALSE(ready);
  EXPECT_EQ(dos_->Close(h), 0);
  EXPECT_EQ(dos_->GetInputStatus(h, ready), kInvalidHandle);
}

// 36h for the disk of an open file: what may still be written there, which
// on the tests' disk is something; a handle no longer open tells nothing.
TEST_P(Conformance, FreeRoomOfAnOpenFilesDisk) {
  std::uint16_t h = 0;
  std::uint64_t bytes = 0;
  ASSERT_EQ(dos_->Create("ROOM.TXT", 0, h), 0);
  EXPECT_EQ(dos_->FreeOnDisk(h, bytes), 0);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(dos_->Close(h), 0);
  EXPECT_NE(dos_->FreeOnDisk(h, bytes), 0);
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
  EXPECT_LT(dos_->CurrentDrive(), 26);
  EXPECT_EQ(dos_->GetCurrentDirectory(0, path), 0);
  EXPECT_FALSE(path.empty());
  EXPECT_NE(path.front(), '\\');
  EXPECT_EQ(dos_->GetCurrentDirectory(17, path), kInvalidDrive);  // Q: is no drive here
  MakeFile("HERE.TXT", "here");
  EXPECT_EQ(ReadBack(Here() + "\\HERE.TXT"), "here");
}

// Every name a find shows opens the file found, in its directory and by
// its full name.
TEST_P(Conformance, EveryNameFoundOpensTheFileFound) {
  impl_->MakeDirectory("SUB");
  const std::map<std::string, std::string> made = {
      {"A.TXT", "a"}, {"B.DOC", "b"}, {"SUB\\C.TXT", "c"}, {"SUB\\D", "d"}};
  for (const auto& [name, bytes] : made) MakeFile(name, bytes);
  std::map<std::string, std::string> read;
  for (const std::string dir : {"", "SUB\\"}) {
    FindData f;
    for (Status st = dos_->FindFirst(dir + "*.*", 0, f); st == 0; st = dos_->FindNext(f)) {
      read[dir + f.name] = ReadBack(dir + f.name);
      EXPECT_EQ(ReadBack(Here() + "\\" + dir + f.name), read[dir + f.name]);
    }
  }
  EXPECT_EQ(read, made);
}

// Dots are read before any name is looked up, as DOS reads them: a ".."
// drops the component before it, a directory, a file or nothing, so that a
// name as given and its full name reach one entry.
TEST_P(Conformance, ADotDotDropsTheComponentBeforeIt) {
  impl_->MakeDirectory("SUB");
  MakeFile("A.TXT", "a");
  struct Row {
    const char* name;
    const char* made;  // the file it makes, in the current directory
  };
  const Row rows[] = {{"NODIR\\..\\B.TXT", "B.TXT"},
                      {"A.TXT\\..\\C.TXT", "C.TXT"},
                      {"SUB\\NODIR\\..\\D.TXT", "SUB\\D.TXT"},
                      {"SUB/../NODIR/A.TXT/../../E.TXT", "E.TXT"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::uint16_t h = 0;
    EXPECT_EQ(dos_->Open(r.name, kAccessRead, h), kFileNotFound);
    MakeFile(r.name, r.made);
    EXPECT_EQ(ReadBack(r.made), r.made);
    EXPECT_EQ(ReadBack(Here() + "\\" + r.name), r.made);
  }
  EXPECT_EQ(ReadBack("NODIR\\..\\A.TXT"), "a");
  // A ".." at the root stays there; a name that the dots leave naming a
  // directory is no file; a "." after a file names the file.
  const std::string here = Here().substr(2);
  std::string above;  // twice as many as there are directories above
  for (char c : here)
    if (c == '\\') above += "..\\..\\";
  EXPECT_EQ(ReadBack(above + here.substr(1) + "\\A.TXT"), "a");
  EXPECT_EQ(ReadBack("\\..\\..\\" + here.substr(1) + "\\A.TXT"), "a");
  EXPECT_EQ(ReadBack("C:\\..\\NODIR\\..\\" + here.substr(1) + "\\A.TXT"), "a");
  EXPECT_EQ(ReadBack("C:.\\SUB\\..\\A.TXT"), "a");
  EXPECT_EQ(ReadBack("A.TXT\\."), "a");
  std::uint16_t h = 0;
  for (const char* name : {"SUB\\..", "A.TXT\\..", ".", "SUB\\."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos_->Open(name, kAccessRead, h), kAccessDenied);
  }
}

// Blanks at the end of a name or before its dot, and a trailing dot, are
// read away before any name is looked up, as DOS reads them: the create,
// the open, the find and the delete of such a name reach the file of the
// name without them, and nothing else is made.
TEST_P(Conformance, BlanksAndATrailingDotAreReadAsDosReadsThem) {
  impl_->MakeDirectory("SUB");
  struct Row {
    const char* name;
    const char* file;  // the file it reaches
  };
  const Row rows[] = {{"OUT.MM ", "OUT.MM"},
                      {"OUT .MM", "OUT.MM"},
                      {"OUT  .MM ", "OUT.MM"},
                      {"OUT.", "OUT"},
                      {"OUT . ", "OUT"},
                      {"SUB.\\IN.TXT", "SUB\\IN.TXT"},
                      {"SUB \\IN.TXT", "SUB\\IN.TXT"},
                      {"SUB . \\IN.", "SUB\\IN"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MakeFile(r.name, r.name);
    EXPECT_EQ(ReadBack(r.file), r.name);
    EXPECT_EQ(ReadBack(r.name), r.name);
    EXPECT_EQ(ReadBack(Here() + "\\" + r.name), r.name);
    const std::string file = r.file, dir = file.substr(0, file.find_last_of('\\') + 1);
    std::set<std::string> found;
    FindData f;
    for (Status st = dos_->FindFirst(dir + "*.*", 0, f); st == 0; st = dos_->FindNext(f)) found.insert(dir + f.name);
    EXPECT_EQ(found, std::set<std::string>{file});
    EXPECT_EQ(dos_->Delete(r.name), 0);
    std::uint16_t h = 0;
    EXPECT_EQ(dos_->Open(r.file, kAccessRead, h), kFileNotFound);
  }
}

// Generated names of blanks and dots against a model of how DOS reads
// them: the blanks at the end of the name and of the extension go, and the
// dot of an empty extension. Existing files are reached, a new one is made
// under the name read and deleted by the name given, and nothing else is
// touched. (A name that still ends in a dot is left out: no DOS takes it.)
TEST_P(Conformance, BlanksAndDotsAgainstAModel) {
  MakeFile("OUT", "bare");
  MakeFile("OUT.MM", "dotted");
  auto listing = [&] {
    std::set<std::string> names;
    FindData f;
    for (Status st = dos_->FindFirst("*.*", 0, f); st == 0; st = dos_->FindNext(f)) names.insert(f.name);
    return names;
  };
  const std::set<std::string> before = listing();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  auto blanks = [&] { return std::string(random() % 3 == 0 ? 1 + random() % 2 : 0, ' '); };
  for (int round = 0; round < 120; ++round) {
    const bool fresh = random() % 2;
    std::string name = (fresh ? "new" : random() % 2 ? "out" : "OUT") + blanks();
    const std::string ext = random() % 2 ? "" : random() % 2 ? "mm" : "MM";
    if (!ext.empty() || random() % 3 == 0) name += "." + ext + blanks();
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot), e = dot == std::string::npos ? "" : name.substr(dot + 1);
    while (base.back() == ' ') base.pop_back();
    while (!e.empty() && e.back() == ' ') e.pop_back();
    std::string read = e.empty() ? base : base + "." + e;
    for (char& c : read) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", name \"" + name + "\"");
    if (!fresh) {
      ASSERT_EQ(ReadBack(name), read == "OUT" ? "bare" : "dotted");
      continue;
    }
    MakeFile(name, "new");
    std::set<std::string> made = before;
    made.insert(read);
    ASSERT_EQ(listing(), made);
    ASSERT_EQ(ReadBack(read), "new");
    ASSERT_EQ(dos_->Delete(name), 0);
    ASSERT_EQ(listing(), before);
  }
}

// A file replaced by another program after the run first saw it is not
// the file the run saw: it is neither opened, made over nor deleted, as
// for a sharing violation.
TEST_P(ConformanceReplaced, AFileReplacedBehindTheRunIsNotUsed) {
  MakeFile("R.TXT", "mine");
  EXPECT_EQ(ReadBack("R.TXT"), "mine");
  ASSERT_TRUE(impl_->ReplaceBehind("R.TXT", "theirs"));
  std::uint16_t h = 0;
  EXPECT_EQ(dos_->Open("R.TXT", kAccessRead, h), kAccessDenied);
  EXPECT_EQ(dos_->GetExtendedError(), kSharingViolation);
  EXPECT_EQ(dos_->Create("R.TXT", 0, h), kAccessDenied);
  EXPECT_EQ(dos_->Delete("R.TXT"), kAccessDenied);
  EXPECT_EQ(dos_->GetExtendedError(), kSharingViolation);
}

// With no directory listed, a name is found by its own spelling alone: a
// file made by the run still opens; a name that only a listing could find,
// or not find, fails for the want of descriptors, and nothing is made.
TEST_P(ConformanceUnlisted, NamesWithoutAListing) {
  MakeFile("L.TXT", "l");
  impl_->MakeDirectory("FRESH");
  ASSERT_TRUE(impl_->FailListings());
  EXPECT_EQ(ReadBack("L.TXT"), "l");
  EXPECT_EQ(ReadBack(Here() + "\\L.TXT"), "l");
  std::uint16_t h = 0;
  FindData f;
  EXPECT_EQ(dos_->FindFirst("FRESH\\*.*", 0, f), kTooManyOpenFiles);
  EXPECT_EQ(dos_->Open("FRESH\\MISSING.TXT", kAccessRead, h), kTooManyOpenFiles);
  EXPECT_EQ(dos_->Create("FRESH\\MISSING.TXT", 0, h), kTooManyOpenFiles);
  EXPECT_EQ(dos_->Open("FRESH\\MISSING.TXT", kAccessRead, h), kTooManyOpenFiles) << "nothing made";
}

// Nothing replaces files behind the simulated DOS, and it lists its
// directories whenever asked: the rows of those are the host layers' and
// the in-memory primitives' alone.
INSTANTIATE_TEST_SUITE_P(Simulated, Conformance,
                         ::testing::Values(Maker{"Simulated",
                                                 [] { return std::unique_ptr<Implementation>(new Simulated); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dos
