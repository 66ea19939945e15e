// The real binary never writes, replaces or deletes a file other than the
// one named, whatever names, links, cases, patterns, permissions or other
// runs it meets: each case checks the exact console, the exit status and
// every file of the directory afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/binary.hpp"
#include "tests/expected.hpp"

namespace varno::testing {
namespace {

using Files = std::map<std::string, std::string>;

const std::string kAnswers = "A: x\r\n*\r\n";  // two lines, one record
const std::string kRecord = "\"x\"\r\n";
const std::string kDone = "..\r\nComplete.\r\n";

// Entries of one answer each, numbered from 0 after `tag`, and the records
// that they make.
struct Numbered {
  std::string answers, records;
};
Numbered NumberedEntries(int count, const std::string& tag = "") {
  Numbered n;
  for (int i = 0; i < count; ++i) {
    n.answers += "A: " + tag + std::to_string(i) + "\r\n*\r\n";
    n.records += "\"" + tag + std::to_string(i) + "\"\r\n";
  }
  return n;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The banner and the two announcements, as the program prints them.
std::string Announced(const std::string& answers, const std::string& verb, const std::string& target) {
  return kBanner + "Reading from " + answers + " ...\r\n" + verb + " " + target + " ...\r\n";
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Makes the files of a case: a value "-> target" is a symbolic link, and
// "=> name" a hard link to a file made before it.
void Lay(const TempDir& dir, const Files& files) {
  for (int links = 0; links < 2; ++links)
    for (const auto& [name, value] : files) {
      std::filesystem::path path = dir.path() / name;
      std::filesystem::create_directories(path.parent_path());
      bool link = value.starts_with("-> ") || value.starts_with("=> ");
      if (link != (links == 1)) continue;
      if (value.starts_with("-> "))
        std::filesystem::create_symlink(value.substr(3), path);
      else if (value.starts_with("=> "))
        std::filesystem::create_hard_link(dir.path() / value.substr(3), path);
      else
        dir.Write(name, value);
    }
}

// What a hard link holds afterwards: the bytes of its file.
Files Seen(Files files) {
  for (auto& [name, value] : files)
    if (value.starts_with("=> ")) value = files.at(value.substr(3));
  return files;
}

struct Case {
  const char* what;
  Files before;
  std::vector<std::string> args;  // $DIR stands for the directory's path
  int status;
  std::string console;   // $DIR stands for the path as the program shows it
  Files after;           // every file afterwards
  std::string cwd = "";  // where the run starts, below the directory
};

void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  Lay(dir, c.before);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Replaced(a, "$DIR", dir.path().string()));
  BinaryRun run = RunVarnoBinary(args, dir.path() / c.cwd);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(WithoutAddresses(run.out), Replaced(c.console, "$DIR", Upper(dir.path().string())));
  EXPECT_EQ(dir.Files(), c.after);
  EXPECT_EQ(run.err, "");
}

TEST(Safety, ShortenedNamesReachNoOtherFile) {
  // clang-format off
  const Case cases[] = {
      {"a new long name beside one that shortens alike",
       {{"answers.txt", kAnswers}, {"data.json", "old"}},
       {"answers.txt", "data.jsonl"},
       0,
       Announced("ANSWERS.TXT", "Writing to", "DATA.JSONL") + kDone,
       {{"answers.txt", kAnswers}, {"data.json", "old"}, {"data.jsonl", kRecord}}},
      {"the same, appending",
       {{"answers.txt", kAnswers}, {"page.htm", "old"}},
       {"-a", "answers.txt", "page.html"},
       0,
       Announced("ANSWERS.TXT", "Writing to", "PAGE.HTML") + kDone,
       {{"answers.txt", kAnswers}, {"page.htm", "old"}, {"page.html", kRecord}}},
      {"two long names of one short form",
       {{"answers.txt", kAnswers}, {"report_2024_01", "old"}},
       {"answers.txt", "report_2024_03"},
       0,
       Announced("ANSWERS.TXT", "Writing to", "REPORT_2024_03") + kDone,
       {{"answers.txt", kAnswers}, {"report_2024_01", "old"}, {"report_2024_03", kRecord}}},
      {"the long answer file named is the one read",
       {{"answers_2024_01", "A: one\r\n*\r\n"}, {"answers_2024_02", "A: two\r\n*\r\n"}},
       {"answers_2024_02", "out.mm"},
       0,
       Announced("ANSWERS_2024_02", "Writing to", "OUT.MM") + kDone,
       {{"answers_2024_01", "A: one\r\n*\r\n"}, {"answers_2024_02", "A: two\r\n*\r\n"}, {"out.mm", "\"two\"\r\n"}}},
      {"a long name that exists is replaced itself",
       {{"answers.txt", kAnswers}, {"data.json", "old"}, {"data.jsonl", "older"}},
       {"answers.txt", "data.jsonl"},
       0,
       Announced("ANSWERS.TXT", "Overwriting", "DATA.JSONL") + kDone,
       {{"answers.txt", kAnswers}, {"data.json", "old"}, {"data.jsonl", kRecord}}},
      {"and appended to itself",
       {{"answers.txt", kAnswers}, {"data.json", "old"}, {"data.jsonl", "older\r\n"}},
       {"-a", "answers.txt", "data.jsonl"},
       0,
       Announced("ANSWERS.TXT", "Appending to", "DATA.JSONL") + kDone,
       {{"answers.txt", kAnswers}, {"data.json", "old"}, {"data.jsonl", "older\r\n" + kRecord}}},
      {"a drive letter keeps the spelling typed",
       {{"in.txt", kAnswers}},
       {"c:in.txt", "c:out.txt"},
       0,
       Announced("C:IN.TXT", "Writing to", "C:OUT.TXT") + kDone,
       {{"in.txt", kAnswers}, {"out.txt", kRecord}}},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

TEST(Safety, TheAnswerFileUnderAnotherNameIsNeverWritten) {
  const Files in = {{"longdirectory/in.txt", kAnswers}};
  auto with = [&](Files more) {
    more.insert(in.begin(), in.end());
    return more;
  };
  const std::string open = Report("File already open");
  // clang-format off
  const Case cases[] = {
      {"its absolute path through a long directory", in, {"in.txt", "$DIR/longdirectory/in.txt"}, 1,
       Announced("IN.TXT", "Overwriting", "$DIR/LONGDIRECTORY/IN.TXT") + open, in, "longdirectory"},
      {"the same, appending", in, {"-a", "in.txt", "$DIR/longdirectory/in.txt"}, 1,
       Announced("IN.TXT", "Appending to", "$DIR/LONGDIRECTORY/IN.TXT") + open, in, "longdirectory"},
      {"up and down again", in, {"in.txt", "../longdirectory/in.txt"}, 1,
       Announced("IN.TXT", "Overwriting", "../LONGDIRECTORY/IN.TXT") + open, in, "longdirectory"},
      {"through a link to its directory", with({{"longdirectory/d", "-> ."}}), {"in.txt", "d/in.txt"}, 1,
       Announced("IN.TXT", "Overwriting", "D/IN.TXT") + open, with({{"longdirectory/d", "-> ."}}), "longdirectory"},
      {"the same, appending", with({{"longdirectory/d", "-> ."}}), {"-a", "in.txt", "d/in.txt"}, 1,
       Announced("IN.TXT", "Appending to", "D/IN.TXT") + open, with({{"longdirectory/d", "-> ."}}), "longdirectory"},
      {"a hard link", with({{"longdirectory/hl.txt", "=> longdirectory/in.txt"}}), {"in.txt", "hl.txt"}, 1,
       Announced("IN.TXT", "Overwriting", "HL.TXT") + open, with({{"longdirectory/hl.txt", kAnswers}}),
       "longdirectory"},
      {"the same, appending", with({{"longdirectory/hl.txt", "=> longdirectory/in.txt"}}),
       {"-a", "in.txt", "hl.txt"}, 1, Announced("IN.TXT", "Appending to", "HL.TXT") + open,
       with({{"longdirectory/hl.txt", kAnswers}}), "longdirectory"},
      {"a symbolic link to it", with({{"longdirectory/sl.txt", "-> in.txt"}}), {"in.txt", "sl.txt"}, 1,
       Announced("IN.TXT", "Overwriting", "SL.TXT") + open, with({{"longdirectory/sl.txt", "-> in.txt"}}),
       "longdirectory"},
      {"the same, appending", with({{"longdirectory/sl.txt", "-> in.txt"}}), {"-a", "in.txt", "sl.txt"}, 1,
       Announced("IN.TXT", "Appending to", "SL.TXT") + open, with({{"longdirectory/sl.txt", "-> in.txt"}}),
       "longdirectory"},
  };
  // clang-format on
  for (const Case& c : cases) Check(Case{c.what, c.before, c.args, c.status, c.console, Seen(c.after), c.cwd});
}

TEST(Safety, NamesThatDifferInCaseAreDifferentFiles) {
  const Files both_answers = {{"answers.txt", "A: lower\r\n*\r\n"}, {"ANSWERS.TXT", "A: upper\r\n*\r\n"}};
  auto plus = [](Files files, const std::string& name, const std::string& bytes) {
    files[name] = bytes;
    return files;
  };
  const Files both_targets = {{"answers.txt", kAnswers}, {"res.mm", "lower\r\n"}, {"RES.MM", "upper\r\n"}};
  // clang-format off
  const Case cases[] = {
      {"the answer file as typed", both_answers, {"answers.txt", "res.mm"}, 0,
       Announced("ANSWERS.TXT", "Writing to", "RES.MM") + kDone, plus(both_answers, "res.mm", "\"lower\"\r\n")},
      {"the other answer file as typed", both_answers, {"ANSWERS.TXT", "res.mm"}, 0,
       Announced("ANSWERS.TXT", "Writing to", "RES.MM") + kDone, plus(both_answers, "res.mm", "\"upper\"\r\n")},
      {"the file replaced is the file named", both_targets, {"answers.txt", "res.mm"}, 0,
       Announced("ANSWERS.TXT", "Overwriting", "RES.MM") + kDone, plus(both_targets, "res.mm", kRecord)},
      {"the other one", both_targets, {"answers.txt", "RES.MM"}, 0,
       Announced("ANSWERS.TXT", "Overwriting", "RES.MM") + kDone, plus(both_targets, "RES.MM", kRecord)},
      {"appending", both_targets, {"-a", "answers.txt", "res.mm"}, 0,
       Announced("ANSWERS.TXT", "Appending to", "RES.MM") + kDone,
       plus(both_targets, "res.mm", "lower\r\n" + kRecord)},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

TEST(Safety, AWildcardDeletesNothing) {
  const Files star = {{"answers.txt", kAnswers}, {"*.mm", "star"}, {"jan.mm", "j"}, {"feb.mm", "f"}, {"mar.mm", "m"}};
  const Files query = {{"answers.txt", kAnswers}, {"xa.mm", "a"}, {"xb.mm", "b"}};
  const std::string bad = Report("Bad file name");
  // clang-format off
  const Case cases[] = {
      {"a star", star, {"answers.txt", "*.mm"}, 1, Announced("ANSWERS.TXT", "Overwriting", "*.MM") + bad, star},
      {"a star, appending", star, {"-a", "answers.txt", "*.mm"}, 1,
       Announced("ANSWERS.TXT", "Appending to", "*.MM") + bad, star},
      {"a question mark", query, {"answers.txt", "x?.mm"}, 1, Announced("ANSWERS.TXT", "Writing to", "X?.MM") + bad,
       query},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// Two separators in a row: the probe and the open would read the name two
// ways, one dropping the empty component and the other letting ".." drop
// it. The full-name rules refuse it before any file is touched, and the
// probe finds nothing by it, in every build, also where DOS would drop the
// component and find a file.
TEST(Safety, AnEmptyComponentTouchesNothing) {
  const Files tree = {{"in.txt", kAnswers}, {"sub/out.mm", "old\r\n"}};
  const Files both = {{"in.txt", kAnswers}, {"out.mm", "top\r\n"}, {"sub/in.txt", kAnswers}, {"sub/out.mm", "old\r\n"}};
  const std::string bad = Report("Bad file name");
  const std::string missing = kBanner + "ERROR: Unable to locate source file [";
  // clang-format off
  const Case cases[] = {
      {"backslashes", tree, {"in.txt", "sub\\\\..\\out.mm"}, 1,
       Announced("IN.TXT", "Writing to", "SUB\\\\..\\OUT.MM") + bad, tree},
      {"slashes", tree, {"in.txt", "sub//../out.mm"}, 1, Announced("IN.TXT", "Writing to", "SUB//../OUT.MM") + bad,
       tree},
      {"appending", tree, {"-a", "in.txt", "sub\\\\..\\out.mm"}, 1,
       Announced("IN.TXT", "Writing to", "SUB\\\\..\\OUT.MM") + bad, tree},
      {"over a file that dropping the component finds", both, {"in.txt", "sub\\\\..\\out.mm"}, 1,
       Announced("IN.TXT", "Writing to", "SUB\\\\..\\OUT.MM") + bad, both},
      {"appending to it", both, {"-a", "in.txt", "sub/\\../out.mm"}, 1,
       Announced("IN.TXT", "Writing to", "SUB/\\../OUT.MM") + bad, both},
      {"the answer file's name", both, {"sub\\\\..\\in.txt", "new.mm"}, 1, missing + "SUB\\\\..\\IN.TXT].\r\n", both},
      {"the answer file after a dot", both, {".//in.txt", "new.mm"}, 1, missing + ".//IN.TXT].\r\n", both},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// What holds of varno.exe alone: names that Windows reads on its own
// terms. The host names of these trees are UTF-8, as wine maps them.
bool UnderWindows() {
  setlocale(LC_CTYPE, "");
  return BinaryUnderTest().ends_with(".exe") && std::string_view(nl_langinfo(CODESET)) == "UTF-8";
}

// A character that the code page lacks is never fitted to one it has (an
// omega is no O); such a name typed reaches no file, and a directory so
// named works as the current one.
TEST(WindowsSafety, NamesOutsideTheCodePageReachNoOtherFile) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const Files tree = {{"in.txt", kAnswers}, {"out.mm", "old\r\n"}};
  const Files inside = {{"\u03A9dir/in.txt", kAnswers}};
  // clang-format off
  const Case cases[] = {
      {"the mail-merge name", tree, {"in.txt", "\u03A9ut.mm"}, 1,
       Announced("IN.TXT", "Writing to", "?UT.MM") + Report("Bad file name"), tree},
      {"the answer file's name", tree, {"\u03A9n.txt", "new.mm"}, 1,
       kBanner + "ERROR: Unable to locate source file [?N.TXT].\r\n", tree},
      {"the working directory", inside, {"in.txt", "out.mm"}, 0, Announced("IN.TXT", "Writing to", "OUT.MM") + kDone,
       {{"\u03A9dir/in.txt", kAnswers}, {"\u03A9dir/out.mm", kRecord}}, "\u03A9dir"},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// A host name may hold the character that the layer escapes with (wine
// shows a Unix name as it is): the name "\x01" "004Fut.mm" is no escape of
// an O, and its alias reaches it or nothing, never Out.mm. The name typed
// is the alias that such an entry was shown under when the character went
// unescaped.
TEST(WindowsSafety, AHostNameHoldingTheLayersEscapeReachesNoOtherFile) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const std::string odd =
      "\x01"
      "004Fut.mm";
  const Files tree = {{"in.txt", kAnswers}, {"Out.mm", "victim\r\n"}, {odd, "A: odd\r\n*\r\n"}};
  Files made = tree;
  made["004fut~1.mm"] = kRecord;
  // clang-format off
  const Case cases[] = {
      {"read", tree, {"004fut~1.mm", "new.mm"}, 1, kBanner + "ERROR: Unable to locate source file [004FUT~1.MM].\r\n",
       tree},
      {"replaced", tree, {"in.txt", "004fut~1.mm"}, 0, Announced("IN.TXT", "Writing to", "004FUT~1.MM") + kDone, made},
      {"appended to", tree, {"-a", "in.txt", "004fut~1.mm"}, 0,
       Announced("IN.TXT", "Writing to", "004FUT~1.MM") + kDone, made},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// A link as the mail-merge name (wine follows a Unix one even where the
// layer asks for the link itself): the file it leads to in another
// directory is never deleted, emptied or appended to; an answer file is
// read through one.
TEST(WindowsSafety, ALinkNeverLeadsAWriteIntoAnotherDirectory) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const Files tree = {{"in.txt", kAnswers}, {"out.mm", "-> real/victim.mm"}, {"real/victim.mm", "victim\r\n"}};
  const Files read = {{"link.txt", "-> real/in.txt"}, {"real/in.txt", kAnswers}};
  // clang-format off
  const Case cases[] = {
      {"replaced", tree, {"in.txt", "out.mm"}, 1,
       Announced("IN.TXT", "Overwriting", "OUT.MM") + Report("Path/File access error"), tree},
      {"appended to", tree, {"-a", "in.txt", "out.mm"}, 1,
       Announced("IN.TXT", "Appending to", "OUT.MM") + Report("Permission denied"), tree},
      {"read", read, {"link.txt", "new.mm"}, 0, Announced("LINK.TXT", "Writing to", "NEW.MM") + kDone,
       {{"link.txt", "-> real/in.txt"}, {"real/in.txt", kAnswers}, {"new.mm", kRecord}}},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// Windows drops a name's trailing dots and blanks on its own; the probe,
// the delete and the open all read them as DOS does (OUT. is OUT), or the
// name is refused, and no stray file is left.
TEST(WindowsSafety, TrailingDotsAndBlanksAreReadAsOnDos) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const Files in = {{"in.txt", kAnswers}};
  const Files old = {{"in.txt", kAnswers}, {"out.mm", "old\r\n"}, {"out", "bare\r\n"}};
  // clang-format off
  const Case cases[] = {
      {"a trailing blank", old, {"in.txt", "out.mm "}, 0, Announced("IN.TXT", "Overwriting", "OUT.MM ") + kDone,
       {{"in.txt", kAnswers}, {"out.mm", kRecord}, {"out", "bare\r\n"}}},
      {"a trailing dot", old, {"in.txt", "out."}, 0, Announced("IN.TXT", "Overwriting", "OUT.") + kDone,
       {{"in.txt", kAnswers}, {"out.mm", "old\r\n"}, {"out", kRecord}}},
      {"a trailing dot, appending", old, {"-a", "in.txt", "out."}, 0, Announced("IN.TXT", "Appending to", "OUT.") + kDone,
       {{"in.txt", kAnswers}, {"out.mm", "old\r\n"}, {"out", "bare\r\n" + kRecord}}},
      {"a new file", in, {"in.txt", "out."}, 0, Announced("IN.TXT", "Writing to", "OUT.") + kDone,
       {{"in.txt", kAnswers}, {"out", kRecord}}},
      {"two dots", in, {"in.txt", "out.."}, 1, Announced("IN.TXT", "Writing to", "OUT..") + Report("Bad file name"),
       in},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// Every name that Windows takes for a device is one here: the further
// ports have nothing behind them, and the console halves are the console,
// which a run without one lacks. Nothing is made on the disk.
TEST(WindowsSafety, NamesThatWindowsTakesForDevicesAreDevices) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const Files in = {{"in.txt", kAnswers}};
  const std::string timeout = kBanner + "Reading from IN.TXT ...\r\n" + Report("Device timeout");
  for (const char* name : {"com5", "COM9.MM", "lpt4", "lpt9.txt", "com\u00B9", "CONIN$", "conout$", "con"}) {
    Check({name, in, {"in.txt", name}, 1, timeout, in});
    Check({name, in, {"-a", "in.txt", name}, 1, timeout, in});
  }
}

// DOS's delete does not find a hidden or system file ("File not found"):
// it is kept, with its attribute (wine keeps it beside the file).
TEST(WindowsSafety, HiddenAndSystemFilesAreNotDeleted) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const Files tree = {{"in.txt", kAnswers}, {"out.mm", "old\r\n"}};
  for (const char* attribute : {"0x2", "0x4", "0x3"}) {
    SCOPED_TRACE(attribute);
    TempDir dir;
    Lay(dir, tree);
    std::string path = (dir.path() / "out.mm").string();
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", attribute, std::strlen(attribute), 0), 0);
    BinaryRun run = RunVarnoBinary({"in.txt", "out.mm"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(WithoutAddresses(run.out), Announced("IN.TXT", "Overwriting", "OUT.MM") + Report("File not found"));
    EXPECT_EQ(dir.Files(), tree);
    char kept[16] = {};
    EXPECT_GT(getxattr(path.c_str(), "user.DOSATTRIB", kept, sizeof kept - 1), 0);
    EXPECT_TRUE(std::string(kept).starts_with(attribute)) << kept;
  }
}

// On a directory that tells case apart, the name typed reaches its own
// entry and never its twin: wine opens any case when the name given is
// missing, so a twin is never made and the run stops instead.
TEST(WindowsSafety, CaseTwinsOnADirectoryThatTellsCaseApart) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const Files twins = {{"in.txt", kAnswers}, {"res.mm", "lower\r\n"}, {"RES.MM", "upper\r\n"}};
  const std::string denied = Report("Path/File access error");
  // clang-format off
  const Case cases[] = {
      {"replacing the lower", twins, {"in.txt", "res.mm"}, 1, Announced("IN.TXT", "Overwriting", "RES.MM") + denied,
       {{"in.txt", kAnswers}, {"RES.MM", "upper\r\n"}}},
      {"replacing the upper", twins, {"in.txt", "RES.MM"}, 1, Announced("IN.TXT", "Overwriting", "RES.MM") + denied,
       {{"in.txt", kAnswers}, {"res.mm", "lower\r\n"}}},
      {"appending to the lower", twins, {"-a", "in.txt", "res.mm"}, 0,
       Announced("IN.TXT", "Appending to", "RES.MM") + kDone,
       {{"in.txt", kAnswers}, {"res.mm", "lower\r\n" + kRecord}, {"RES.MM", "upper\r\n"}}},
      {"appending to the upper", twins, {"-a", "in.txt", "RES.MM"}, 0,
       Announced("IN.TXT", "Appending to", "RES.MM") + kDone,
       {{"in.txt", kAnswers}, {"res.mm", "lower\r\n"}, {"RES.MM", "upper\r\n" + kRecord}}},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// The file system's own short name of an entry (wine's DOCU~OWL for
// documents) is no way in: alone, it makes no file over documents; beside a
// real file spelled as it, the name reaches neither, and neither is deleted
// or written.
TEST(WindowsSafety, AFileSystemShortNameIsNoWayIn) {
  if (!UnderWindows()) GTEST_SKIP() << "varno.exe under wine, in a UTF-8 locale";
  const Files alone = {{"in.txt", kAnswers}, {"documents", "long\r\n"}};
  const Files planted = {{"in.txt", kAnswers}, {"documents", "long\r\n"}, {"DOCU~OWL", "planted\r\n"}};
  const std::string denied = Report("Path/File access error");
  // clang-format off
  const Case cases[] = {
      {"the short name alone", alone, {"in.txt", "DOCU~OWL"}, 1, Announced("IN.TXT", "Writing to", "DOCU~OWL") + denied,
       alone},
      {"a file spelled as it", planted, {"in.txt", "DOCU~OWL"}, 1,
       Announced("IN.TXT", "Writing to", "DOCU~OWL") + denied, planted},
      {"a file spelled as it, appending", planted, {"-a", "in.txt", "DOCU~OWL"}, 1,
       Announced("IN.TXT", "Writing to", "DOCU~OWL") + denied, planted},
  };
  // clang-format on
  for (const Case& c : cases) Check(c);
}

// A directory that may be searched but not listed: the name typed is still
// found, and a file the lookup cannot see is never made over.
TEST(Safety, ADirectoryThatCannotBeListed) {
  if (!CanRunAsOtherUser()) GTEST_SKIP() << "root cannot become the user nobody here";
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string console;
    Files after;
  };
  // clang-format off
  const Row rows[] = {
      {"the file as typed", {"-a", "answers.txt", "wx/out.mm"},
       Announced("ANSWERS.TXT", "Appending to", "WX/OUT.MM") + kDone,
       {{"answers.txt", kAnswers}, {"wx/out.mm", "old\r\n" + kRecord}}},
      {"another case finds it, as where it can be listed", {"-a", "answers.txt", "wx/OUT.MM"},
       Announced("ANSWERS.TXT", "Appending to", "WX/OUT.MM") + kDone,
       {{"answers.txt", kAnswers}, {"wx/out.mm", "old\r\n" + kRecord}}},
      {"two case forms there reach neither", {"-a", "answers.txt", "wx/Out.mm"},
       Announced("ANSWERS.TXT", "Writing to", "WX/OUT.MM") + Report("Path/File access error"),
       {{"answers.txt", kAnswers}, {"wx/out.mm", "old\r\n"}, {"wx/OUT.MM", "twin\r\n"}}},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    dir.Write("answers.txt", kAnswers);
    std::filesystem::create_directory(dir.path() / "wx");
    dir.Write("wx/out.mm", "old\r\n");
    if (r.after.count("wx/OUT.MM")) dir.Write("wx/OUT.MM", "twin\r\n");
    if (geteuid() == 0) {
      for (const char* p : {"", "wx", "wx/out.mm"}) ASSERT_EQ(chown((dir.path() / p).c_str(), kNobody, kNobody), 0);
    }
    chmod((dir.path() / "wx").c_str(), 0333);
    RunOptions other;
    other.as_other_user = true;
    BinaryRun run = RunVarnoBinary(r.args, dir.path(), other);
    EXPECT_EQ(run.status, r.console.ends_with(kDone) ? 0 : 1);
    EXPECT_EQ(WithoutAddresses(run.out), r.console);
    chmod((dir.path() / "wx").c_str(), 0755);
    EXPECT_EQ(dir.Files(), r.after);
  }
}

// With standard input and output closed, the mail-merge file takes no
// console bytes: they are lost, as a closed console loses them.
TEST(Safety, ClosedStandardHandlesTakeNoFile) {
  TempDir dir;
  const auto [answers, records] = NumberedEntries(3000);
  dir.Write("big.txt", answers);
  RunOptions closed;
  closed.standard_closed = true;
  BinaryRun run = RunVarnoBinary({"big.txt", "out.mm"}, dir.path(), closed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Files(), (Files{{"big.txt", answers}, {"out.mm", records}}));
}

// A FIFO, standard input and a process substitution give every byte their
// writer sent: probing them takes nothing.
TEST(Safety, PipesAsAnswerFilesGiveAllTheirBytes) {
  TempDir dir;
  const auto [answers, records] = NumberedEntries(2000);
  dir.Write("answers.txt", answers);
  ASSERT_EQ(mkfifo((dir.path() / "ff").c_str(), 0644), 0);
  const std::string in_dir = "cd '" + dir.path().string() + "' && ";
  const std::string varno = BinaryCommand();
  const std::string commands[] = {
      "{ cat answers.txt > ff & " + varno + " ff o.mm > console.txt; wait; }",
      "cat answers.txt | " + varno + " /dev/stdin o.mm > console.txt",
      "bash -c \"" + varno + " <(cat answers.txt) o.mm\" > console.txt",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    ASSERT_EQ(std::system((in_dir + command).c_str()), 0);
    EXPECT_EQ(dir.Read("o.mm"), records);
    EXPECT_TRUE(dir.Read("console.txt").ends_with("\r\nComplete.\r\n"));
    std::filesystem::remove(dir.path() / "o.mm");
  }
}

// While the answer file's writer pauses, every block finished before the
// pause is in the mail-merge file: blocks held to be written together go
// before a read that may wait.
TEST(Safety, AStalledPipeLeavesNoFinishedBlockUnwritten) {
  TempDir dir;
  const auto [answers, records] = NumberedEntries(3000);
  ASSERT_LT(records.size(), 127 * 512u);  // fewer blocks than one gathered write
  ASSERT_EQ(mkfifo((dir.path() / "ff").c_str(), 0644), 0);
  BinaryRun run;
  std::atomic<int> pid{0};
  RunOptions watched;
  watched.started = &pid;
  std::atomic<bool> ended{false};
  std::thread converter([&] {
    run = RunVarnoBinary({"ff", "o.mm"}, dir.path(), watched);
    ended = true;
  });
  int fd = open((dir.path() / "ff").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  // The pause: the run has taken every byte and waits in a read of the
  // FIFO for more, however long it took to get there.
  struct stat fifo {};
  ASSERT_EQ(fstat(fd, &fifo), 0);
  auto waiting = [&] {
    int unread = -1, handle = BlockedReading(pid);
    struct stat read {};
    return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0 && handle >= 0 &&
           stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(handle)).c_str(), &read) == 0 &&
           read.st_dev == fifo.st_dev && read.st_ino == fifo.st_ino;
  };
  while (!waiting() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ended) << "the run ended with its answer file still open";
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "o.mm", error), (records.size() - 1) / 512 * 512);
  close(fd);
  converter.join();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("o.mm"), records);
}

// Two runs that append to one file at once: a run that completed has every
// record in the file, whole and in order; the other was refused as DOS
// refuses a file that another program holds; nothing is interleaved.
TEST(Safety, TwoRunsAtOnceLoseNothing) {
  TempDir dir;
  auto make = [&](const std::string& tag) {
    const auto [answers, records] = NumberedEntries(1500, tag);
    dir.Write(tag + ".txt", answers);
    std::filesystem::create_directory(dir.path() / tag);
    return records;
  };
  const std::string p = make("p"), q = make("q"), old = "old record\r\n";
  int completed_both = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    dir.Write("shared.mm", old);
    BinaryRun runs[2];
    std::thread other([&] { runs[1] = RunVarnoBinary({"-a", "../q.txt", "../shared.mm"}, dir.path() / "q"); });
    runs[0] = RunVarnoBinary({"-a", "../p.txt", "../shared.mm"}, dir.path() / "p");
    other.join();
    std::string file = dir.Read("shared.mm");
    const std::string* records[2] = {&p, &q};
    std::vector<std::string> done;  // the records of the runs that completed
    for (int r = 0; r < 2; ++r) {
      if (runs[r].status == 0) {
        done.push_back(*records[r]);
        continue;
      }
      ++refused;
      EXPECT_EQ(runs[r].status, 1);
      std::string report = WithoutAddresses(runs[r].out);
      EXPECT_TRUE(report.ends_with(Report("Permission denied")) || report.ends_with(Report("Path/File access error")))
          << runs[r].out;
    }
    std::string in_order = old, reversed = old;
    for (std::size_t i = 0; i < done.size(); ++i) {
      in_order += done[i];
      reversed += done[done.size() - 1 - i];
    }
    completed_both += runs[0].status == 0 && runs[1].status == 0;
    EXPECT_TRUE(file == in_order || file == reversed) << file.size() << " bytes";
  }
  EXPECT_GT(refused + completed_both, 0);
}

// Resources that run out give the error for that, not another.
TEST(Safety, ResourcesThatRunOutSaySo) {
  TempDir dir;
  dir.Write("in.txt", kAnswers);
  RunOptions few;
  // The standard handles, the directories held from the root to the
  // working one, and the answer file.
  const std::filesystem::path real = std::filesystem::canonical(dir.path());
  const auto held = std::distance(real.begin(), real.end());
  few.open_files = 4 + static_cast<int>(held);
  few.binary = VARNO_PLAIN_BINARY;  // the sanitizers need descriptors of their own
  BinaryRun run = RunVarnoBinary({"in.txt", "out.txt"}, dir.path(), few);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutAddresses(run.out), Announced("IN.TXT", "Writing to", "OUT.TXT") + Report("Too many files"));
  EXPECT_EQ(dir.Files(), (Files{{"in.txt", kAnswers}}));
}

// Host memory that runs out stops the run with "Out of memory", early or
// late, and the answer file is left as it was. The build without
// sanitizers is used: they need far more address space of their own.
TEST(Safety, HostMemoryRunningOutIsACleanStop) {
  // The run's memory must not depend on other tests: a working directory
  // that the name layer would find only by listing the shared temporary
  // directory would cost more or less with every test that comes and goes,
  // and the least space that completes a run would move under the walk.
  TempDir dir{TempDir::DosNamed{}};
  dir.Write("in.txt", kAnswers);
  auto run_in = [&](long kib) {
    std::filesystem::remove(dir.path() / "out.txt");
    RunOptions tight;
    tight.address_space = kib * 1024;
    tight.binary = VARNO_PLAIN_BINARY;
    return RunVarnoBinary({"in.txt", "out.txt"}, dir.path(), tight);
  };
  // The least space that completes a run depends on the loader and the
  // environment: find it, then walk down from it until the loader itself
  // cannot start the program (status 127).
  long fails = 1024, completes = 256 * 1024;
  ASSERT_EQ(run_in(completes).status, 0);
  while (completes - fails > 4) {
    long mid = (fails + completes) / 2;
    (run_in(mid).status == 0 ? completes : fails) = mid;
  }
  int clean_stops = 0;
  for (long kib = completes - 4; kib > completes - 1024; kib -= 4) {
    BinaryRun run = run_in(kib);
    if (run.status == 127) break;
    SCOPED_TRACE(kib);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    std::string out = WithoutAddresses(run.out);
    // Late, a DOS call that finds no host memory reports where it was, and
    // `new` that finds none ends the run as start-up does, wherever it is:
    // after the banner (the name layer finding the names of the working
    // directory and the files, say) or after a line of the run's own.
    bool at_start = out == "\r\nOut of memory\r\n";
    bool later = out.starts_with(kBanner) &&
                 (out.ends_with(Report("Out of memory")) || out.ends_with("\r\n\r\nOut of memory\r\n"));
    EXPECT_TRUE(at_start || later) << run.out;
    clean_stops += at_start || later;
    EXPECT_EQ(dir.Read("in.txt"), kAnswers);
  }
  EXPECT_GT(clean_stops, 0);
}

}  // namespace
}  // namespace varno::testing
