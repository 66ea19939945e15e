#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dos/names.hpp"
#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"
#include "runtime/startup.hpp"
#include "tests/sim_run.hpp"

namespace varno {
namespace {

using testing::Outcome;
using testing::Report;
using testing::RunBody;
using testing::WithoutAddresses;

// Runs body on a disk whose current directory is \DATA, console redirected.
Outcome OnDisk(dos::SimDos& sim, std::function<void()> body, const dos::FaultPlan& fault = {}) {
  sim.output_is_console = false;
  sim.AddDirectory("C:\\DATA");
  sim.SetCurrentDirectory("DATA");
  return RunBody(sim, std::move(body), fault);
}

TEST(FullName, UpperCasedShortenedAndResolvedOrRefused) {
  const std::string deep =
      "\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK"
      "\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK";  // 117 characters
  struct Case {
    std::string name;
    std::string full;  // empty: the run stops with the error below
    const char* error = nullptr;
  };
  // clang-format off
  const Case cases[] = {
      {"answers.txt", "C:\\DATA\\ANSWERS.TXT"},
      {".\\ANSWERS.TXT", "C:\\DATA\\ANSWERS.TXT"},
      {"..\\x.y", "C:\\X.Y"},
      {"longanswers", "C:\\DATA\\LONGANSW.ERS"},
      {"abcdefghijkl", "C:\\DATA\\ABCDEFGH.IJK"},
      {"abc.defgh", "C:\\DATA\\ABC.DEF"},
      {"\\abs\\file", "C:\\ABS\\FILE"},
      {"/abs/file", "C:\\ABS\\FILE"},
      {"sub/./file", "C:\\DATA\\SUB\\FILE"},
      {"c:rel", "C:\\DATA\\REL"},
      {"c:\\x", "C:\\X"},
      {"d:\\x", "D:\\X"},
      {"dir\\", "C:\\DATA\\DIR\\"},
      {"*.t?t", "C:\\DATA\\*.T?T"},
      {"a b", "C:\\DATA\\A B"},
      {"\xE4t.txt", "C:\\DATA\\\xE4T.TXT"},
      {"c:" + deep + "\\ABCDEF.GH", "C:" + deep + "\\ABCDEF.GH"},  // 129 characters
      {"c:" + deep + "\\ABCDEF.GHI", "", "Bad file name"},
      {"longanswers.txt", "", "Bad file name"},
      {"abcdefghij.k", "", "Bad file name"},
      {"a.b.c", "", "Bad file name"},
      {"..\\..", "", "Bad file name"},
      {"...", "", "Bad file name"},
      {".x", "", "Bad file name"},
      {"..x", "", "Bad file name"},
      {"ab:c", "", "Bad file name"},
      {"tab\there", "", "Bad file name"},
      {"sub\\\\..\\out.mm", "", "Bad file name"},
      {"sub//../out.mm", "", "Bad file name"},
      {"sub\\/x", "", "Bad file name"},
      {"\\\\server\\x", "", "Bad file name"},
      {"c:\\\\x", "", "Bad file name"},
      {"//", "", "Bad file name"},
      {"d:x", "", "Device unavailable"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos::SimDos sim;
    std::string full;
    Outcome out = OnDisk(sim, [&] { full = std::string(FullName(c.name).View()); });
    if (c.error) {
      EXPECT_EQ(WithoutAddresses(out.console), Report(c.error));
    } else {
      EXPECT_EQ(out.status, 0);
      EXPECT_EQ(full, c.full);
    }
  }
  for (char refused : std::string("\"+,:;<=>[]|")) {
    SCOPED_TRACE(std::string("refused ") + refused);
    dos::SimDos sim;
    Outcome out = OnDisk(sim, [&] { FullName(std::string("ab") + refused + "c"); });
    EXPECT_EQ(WithoutAddresses(out.console), Report("Bad file name"));
  }
}

// The host layers and the simulated DOS look a component up by the form
// that dos::FullNameForm gives it; the full name must hold that same form,
// as DOS reads it, or both must refuse it. Generated components of the
// characters that the rules treat apart: dots, blanks, wildcards, a
// refused character, lower case and a byte above 127.
TEST(FullName, EachComponentHasTheFormThatTheHostLayersLookUp) {
  const std::string alphabet = "aZ9.. ~*?+\xE4";
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int round = 0; round < 600; ++round) {
    std::string component(1 + random() % 14, ' ');
    for (char& c : component) c = alphabet[random() % alphabet.size()];
    if (component[0] == '.') continue;  // . and .. are the dots' rules, others refused by both
    SCOPED_TRACE("seed " + std::to_string(seed) + ", component \"" + component + "\"");
    dos::SimDos sim;
    std::string full;
    Outcome out = OnDisk(sim, [&] { full = std::string(FullName(component).View()); });
    std::optional<std::string> form = dos::FullNameForm(component);
    if (!form) {
      EXPECT_EQ(WithoutAddresses(out.console), Report("Bad file name"));
      continue;
    }
    ASSERT_EQ(out.status, 0) << out.console;
    ASSERT_TRUE(full.starts_with("C:\\DATA\\")) << full;
    EXPECT_EQ(dos::AsDosReads(full.substr(8)), *form);
  }
}

// Generated names of whole components, with either separator and empty
// components among them, against a model of the component rules: "."
// goes, ".." takes the one before it (none there: refused), an empty
// component before a separator is refused, and one at the end stays.
TEST(FullName, ComponentsAgainstAModel) {
  const std::string pieces[] = {"A", "BC", "x", ".", "..", ""};
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int round = 0; round < 400; ++round) {
    std::string name;
    std::vector<std::string> model;  // the components of the full name; empty: refused
    bool absolute = random() % 3 == 0, refused = false;
    if (absolute) name += random() % 2 ? "\\" : "/";
    if (!absolute) model = {"DATA"};
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      name += piece;
      if (i + 1 < count) name += random() % 2 ? "\\" : "/";
      if (piece == ".") continue;
      if (piece.empty() && i == 0 && !absolute && count > 1) {  // a leading separator: from the root
        absolute = true;
        model.clear();
        continue;
      }
      if (piece == ".." && model.empty()) refused = true;
      if (piece == "..") {
        if (!model.empty()) model.pop_back();
        continue;
      }
      if (piece.empty() && i + 1 < count) refused = true;  // two separators in a row
      model.push_back(piece == "x" ? "X" : piece);
    }
    std::string want = "C:";
    for (const std::string& c : model) want += "\\" + c;
    if (model.empty()) want += "\\";
    SCOPED_TRACE("seed " + std::to_string(seed) + ", name " + name);
    dos::SimDos sim;
    std::string full;
    Outcome out = OnDisk(sim, [&] { full = std::string(FullName(name).View()); });
    if (refused) {
      ASSERT_EQ(WithoutAddresses(out.console), Report("Bad file name"));
    } else {
      ASSERT_EQ(out.status, 0) << out.console;
      ASSERT_EQ(full, want);
    }
  }
}

// What a case sets up: the simulated DOS, and the faults planned in front of it.
struct Setting {
  dos::SimDos& sim;
  dos::FaultPlan& fault;
};

struct OpenCase {
  const char* what;
  std::function<void(Setting&)> set_up;
  std::function<void()> run;
  const char* error;
};

TEST(DiskFiles, FailuresHaveTheirErrors) {
  auto open_in = [] { OpenChannel("IN.TXT", 2, kInputMode); };
  auto open_out = [] { OpenChannel("OUT.TXT", 3, kOutputMode); };
  auto open_app = [] { OpenChannel("OUT.TXT", 3, kAppendMode); };
  auto file = [](const char* name, std::uint8_t attributes = 0) {
    return [=](Setting& s) { s.sim.AddFile(std::string("C:\\DATA\\") + name, "old\r\n", attributes); };
  };
  auto fault = [](dos::FaultKind kind, const char* only, int at, dos::Status error = 5, dos::Status extended = 0) {
    return [=](Setting& s) { s.fault = {kind, at, false, error, extended, only}; };
  };
  auto both = [](std::function<void(Setting&)> a, std::function<void(Setting&)> b) {
    return [=](Setting& s) {
      a(s);
      b(s);
    };
  };
  using K = dos::FaultKind;
  // clang-format off
  const OpenCase cases[] = {
      {"input, missing path", {}, [] { OpenChannel("NO\\IN.TXT", 2, kInputMode); }, "Path not found"},
      {"input, missing file", {}, open_in, "File not found"},
      {"input, a directory", [](Setting& s) { s.sim.AddDirectory("C:\\DATA\\IN.TXT"); }, open_in,
       "Path/File access error"},
      {"input, held by another program", both(file("IN.TXT"), [](Setting& s) { s.sim.LockFile("C:\\DATA\\IN.TXT"); }),
       open_in, "Permission denied"},
      {"input, no free handle", both(file("IN.TXT"), fault(K::FailingCall, "open", 1, 4)), open_in,
       "File not found"},
      {"input, a name with a wildcard", {}, [] { OpenChannel("*.TXT", 2, kInputMode); }, "Bad file name"},
      {"output, missing path", {}, [] { OpenChannel("NO\\OUT.TXT", 3, kOutputMode); }, "Path not found"},
      {"output, read-only", file("OUT.TXT", 1), open_out, "Path/File access error"},
      {"output, held by another program", both(file("OUT.TXT"), [](Setting& s) { s.sim.LockFile("C:\\DATA\\OUT.TXT"); }),
       open_out, "Permission denied"},
      {"output, no free handle", both(file("OUT.TXT"), fault(K::FailingCall, "open", 1, 4)), open_out,
       "Too many files"},
      {"append, no free handle", both(file("OUT.TXT"), fault(K::FailingCall, "open", 1, 4)), open_app,
       "Path/File access error"},
      {"append, read-only", file("OUT.TXT", 1), open_app, "Path/File access error"},
      {"append, write only", both(file("OUT.TXT"), fault(K::FailingCall, "open", 1, 5)), open_app,
       "Path/File access error"},
      {"create denied", fault(K::FailingCall, "create", 1, 5), open_out, "Path/File access error"},
      {"create denied, directory full", fault(K::FailingCall, "create", 1, 5, 0x52), open_out,
       "Too many files"},
      {"create fails otherwise, output", fault(K::FailingCall, "create", 1, 4), open_out, "Too many files"},
      {"create fails otherwise, append", fault(K::FailingCall, "create", 1, 4), open_app,
       "Path/File access error"},
      {"created file gone again", fault(K::FailingCall, "open", 2, 2), open_out, "File not found"},
      {"raw mode refused", fault(K::FailingCall, "info", 1, 1), [] { OpenChannel("NUL", 3, kOutputMode); },
       "Device I/O error"},
      {"output open twice", file("OUT.TXT"), [=] { open_out(); OpenChannel("out.txt", 4, kOutputMode); },
       "File already open"},
      {"output over an input", file("IN.TXT"), [] { OpenChannel("IN.TXT", 2, kInputMode); OpenChannel(".\\IN.TXT", 3, kOutputMode); },
       "File already open"},
      {"output over an input, typed with /", file("IN.TXT"),
       [] { OpenChannel("in.txt", 2, kInputMode); OpenChannel("./in.txt", 3, kAppendMode); }, "File already open"},
      {"disk full", [](Setting& s) { s.sim.free_space = 700; },
       [] { OpenChannel("OUT.TXT", 3, kOutputMode); PrintText(3, std::string(1100, 'x')); }, "Disk full"},
      {"write refused", fault(K::FailingCall, "write", 2, 5),
       [] { OpenChannel("OUT.TXT", 3, kOutputMode); PrintText(3, std::string(513, 'x')); }, "Path/File access error"},
      {"write locked", fault(K::Sharing, "write", 2),
       [] { OpenChannel("OUT.TXT", 3, kOutputMode); PrintText(3, std::string(513, 'x')); }, "Permission denied"},
      {"device write fails", fault(K::FailingCall, "write", 1, 5),
       [] { OpenChannel("NUL", 3, kOutputMode); PrintText(3, "ab"); }, "Device I/O error"},
      {"delete, no match", {}, [] { DeleteFile("OUT.TXT"); }, "File not found"},
      {"delete, open", file("OUT.TXT"), [=] { open_app(); DeleteFile("OUT.TXT"); }, "File already open"},
      {"delete, read-only", file("OUT.TXT", 1), [] { DeleteFile("OUT.TXT"); }, "Path/File access error"},
      {"delete refused otherwise", both(file("OUT.TXT"), fault(K::FailingCall, "delete", 1, 2)),
       [] { DeleteFile("OUT.TXT"); }, "File not found"},
      {"no host memory to look the name up", fault(K::FailingCall, "open", 1, 8), open_out, "Out of memory"},
      {"no host memory to create", fault(K::FailingCall, "create", 1, 8), open_app, "Out of memory"},
      {"no host memory to find the file to delete", both(file("OUT.TXT"), fault(K::FailingCall, "find", 1, 8)),
       [] { DeleteFile("OUT.TXT"); }, "Out of memory"},
      {"no host memory to probe", both(file("OUT.TXT"), fault(K::FailingCall, "open", 1, 8)),
       [] { FileExists("OUT.TXT"); }, "Out of memory"},
      {"delete of a device name", {}, [] { DeleteFile("CONS:"); }, "Bad file name"},
      {"delete of LPT1:", {}, [] { DeleteFile("LPT1:"); }, "Bad file name"},
      {"delete of a bad name", {}, [] { DeleteFile("a.b.c"); }, "Bad file name"},
      // DOS reads the blank away; the full-name rules make it a ninth
      // character, which opens an extension before the second dot.
      {"name that DOS finds and the rules refuse", file("ABCDEFGH.TXT"),
       [] {
         if (FileExists("ABCDEFGH .TXT")) OpenChannel("ABCDEFGH .TXT", 2, kInputMode);
       },
       "Bad file name"},
  };
  // clang-format on
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos::SimDos sim;
    sim.AddDirectory("C:\\DATA");
    dos::FaultPlan fault;
    Setting set_up{sim, fault};
    if (c.set_up) c.set_up(set_up);
    Outcome out = OnDisk(sim, c.run, fault);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(WithoutAddresses(out.console), Report(c.error));
    EXPECT_EQ(sim.OpenHandles(), 0) << "every handle is closed at the end";
  }
}

TEST(DiskFiles, OutputReplacesAndCutsOnlyWhenWriting) {
  dos::SimDos sim;
  sim.AddDirectory("C:\\DATA");
  sim.AddFile("C:\\DATA\\OUT.TXT", "old content that is longer");
  sim.AddFile("C:\\DATA\\EMPTY.TXT", "old");
  OnDisk(sim, [] {
    OpenChannel("OUT.TXT", 3, kOutputMode);
    PrintLine(3, "new");
    OpenChannel("EMPTY.TXT", 4, kOutputMode);
  });
  EXPECT_EQ(sim.FileData("C:\\DATA\\OUT.TXT"), "new\r\n");
  EXPECT_EQ(sim.FileData("C:\\DATA\\EMPTY.TXT"), "");
}

// Blocks of 512 bytes. Watched on the console, each goes as the next byte
// after it comes; with the console redirected they are held, and go in one
// write before anything else the run does with files, or at its end.
TEST(DiskFiles, WritesGoInBlocksOf512) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "redirected");
    dos::SimDos sim;
    std::vector<std::size_t> sizes;
    std::size_t writes = 0;
    OnDisk(sim, [&] {
      sim.output_is_console = console;
      NoteRedirection();
      OpenChannel("OUT.TXT", 3, kOutputMode);
      PrintText(3, std::string(1024, 'x'));
      sizes.push_back(sim.FileData("C:\\DATA\\OUT.TXT")->size());  // a full block waits for the next byte
      PrintText(3, "y");
      sizes.push_back(sim.FileData("C:\\DATA\\OUT.TXT")->size());
      PrintText(3, std::string(2000, 'z'));
      FileExists("OTHER.TXT");
      sizes.push_back(sim.FileData("C:\\DATA\\OUT.TXT")->size());
      sim.calls.clear();
      CloseChannels({3});
      writes = sim.Count("write");
    });
    EXPECT_EQ(sizes, console ? (std::vector<std::size_t>{512, 1024, 2560}) : (std::vector<std::size_t>{0, 0, 2560}));
    EXPECT_EQ(sim.FileData("C:\\DATA\\OUT.TXT")->size(), 3025u);
    EXPECT_EQ(writes, 1u);  // the last block, at the close
  }
}

// Blocks held for one file never reach another: a block finished on a
// second channel sends those of the first before it is held.
TEST(DiskFiles, HeldBlocksStayWithTheirFile) {
  dos::SimDos sim;
  OnDisk(sim, [&] {
    sim.output_is_console = false;
    NoteRedirection();
    OpenChannel("A.TXT", 3, kOutputMode);
    OpenChannel("B.TXT", 4, kOutputMode);
    for (char c : std::string("abcd")) PrintText(c % 2 ? 3 : 4, std::string(700, c));
    CloseChannels({});
  });
  EXPECT_EQ(sim.FileData("C:\\DATA\\A.TXT"), std::string(700, 'a') + std::string(700, 'c'));
  EXPECT_EQ(sim.FileData("C:\\DATA\\B.TXT"), std::string(700, 'b') + std::string(700, 'd'));
}

TEST(DiskFiles, AppendStartsAtCtrlZOrEnd) {
  auto append = [](const std::string& old, const std::string& written) {
    dos::SimDos sim;
    sim.AddDirectory("C:\\DATA");
    sim.AddFile("C:\\DATA\\OUT.TXT", old);
    OnDisk(sim, [&] {
      OpenChannel("OUT.TXT", 3, kAppendMode);
      PrintText(3, written);
    });
    return sim.FileData("C:\\DATA\\OUT.TXT");
  };
  for (const testing::AppendCase& c : testing::AppendCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(append(c.old, "new"), c.kept + "new");
  }
  const std::string old = "head\x1A" + std::string(50, 't');  // nothing written: the file stays as it was
  EXPECT_EQ(append(old, ""), old);
}

// A wildcard could match files other than the one to be replaced: it
// deletes nothing and stops the run as the open of such a name does.
TEST(DiskFiles, DeleteOfAWildcardDeletesNothing) {
  for (const char* pattern : {"*.txt", "?.TXT", "*.*"}) {
    SCOPED_TRACE(pattern);
    dos::SimDos sim;
    sim.AddDirectory("C:\\DATA");
    for (const char* name : {"A.TXT", "B.TXT", "C.DOC"}) sim.AddFile(std::string("C:\\DATA\\") + name, "x");
    Outcome out = OnDisk(sim, [&] { DeleteFile(pattern); });
    EXPECT_EQ(WithoutAddresses(out.console), Report("Bad file name"));
    for (const char* name : {"A.TXT", "B.TXT", "C.DOC"}) EXPECT_TRUE(sim.Exists(std::string("C:\\DATA\\") + name));
    EXPECT_EQ(sim.Count("findfirst"), 0);
  }
}

TEST(DiskFiles, FileExistsAsksDos) {
  dos::SimDos sim;
  sim.AddDirectory("C:\\DATA");
  sim.AddDirectory("C:\\DATA\\SUB");
  sim.AddFile("C:\\DATA\\IN.TXT", "x");
  sim.AddFile("C:\\DATA\\LONGANSW.TXT", "x");
  sim.AddFile("C:\\DATA\\LONGANSW.ERS", "x");
  sim.AddFile("C:\\DATA\\HELD.TXT", "x");
  sim.LockFile("C:\\DATA\\HELD.TXT");
  std::vector<int> got;
  OnDisk(sim, [&] {
    for (const char* name : {"IN.TXT", "in.txt", "NUL", "CON", "SUB", "", "NONE.TXT", "LONGANSWERS", "LONGANSWERS.TXT",
                             "HELD.TXT", "C:\\DATA\\IN.TXT", "NO\\IN.TXT"})
      got.push_back(FileExists(name));
  });
  // A long name is shortened as the full-name rules shorten it, never cut
  // (LONGANSWERS.TXT has no 8.3 form). A file that another program holds
  // exists; DOS 2 cannot tell why it was refused, and a find sees the file
  // all the same.
  EXPECT_EQ(got, (std::vector<int>{-1, -1, -1, -1, 0, 0, 0, -1, 0, -1, -1, 0}));
  EXPECT_EQ(sim.OpenHandles(), 0);
  sim.version = {2, 10};
  int held = 0;
  OnDisk(sim, [&] { held = FileExists("HELD.TXT"); });
  EXPECT_EQ(held, -1);
}

TEST(DiskFiles, EveryBlockWrittenBeforeAFatalStopIsInTheFile) {
  dos::SimDos sim;
  OnDisk(sim, [] {
    OpenChannel("OUT.TXT", 3, kOutputMode);
    for (int i = 0; i < 300; ++i) PrintLine(3, "record " + std::to_string(i));
    PrintText(9, "x");
  });
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "record " + std::to_string(i) + "\r\n";
  EXPECT_EQ(sim.FileData("C:\\DATA\\OUT.TXT"), expected);
}

}  // namespace
}  // namespace varno
