// The real binary in the trees where a name used to reach another entry: a
// working directory with a case twin or a backslash in its name, aliases
// that two entries could share or that moved when siblings came, a dangling
// link as the mail-merge name, two words of one DOS form. Each row checks
// the exact console, the exit status and every entry of the tree afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/names.hpp"
#include "dos/posix/posix_dos.hpp"
#include "tests/binary.hpp"
#include "tests/expected.hpp"
#include "tests/temp_dir.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;  // name: bytes, "-> target" a link, "/" a directory

std::string Answers(const std::string& tag) { return "A: " + tag + "\r\n*\r\n"; }
std::string Records(const std::string& tag) { return "\"" + tag + "\"\r\n"; }
const std::string kDone = "..\r\nComplete.\r\n";

std::string Announced(const std::string& answers, const std::string& verb, const std::string& target) {
  return kBanner + "Reading from " + answers + " ...\r\n" + verb + " " + target + " ...\r\n";
}

void Lay(const fs::path& root, const Tree& tree) {
  for (int links = 0; links < 2; ++links)
    for (const auto& [name, value] : tree) {
      fs::path p = root / name;
      bool link = value.starts_with("-> ");
      if (link != (links == 1)) continue;
      fs::create_directories(p.parent_path());
      if (link)
        fs::create_symlink(value.substr(3), p);
      else if (value == "/")
        fs::create_directories(p);
      else
        std::ofstream(p, std::ios::binary) << value;
    }
}

// Every entry below the root, directories too.
Tree Entries(const fs::path& root) {
  Tree all;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = e.path().lexically_relative(root).string();
    if (name.starts_with(".std")) continue;  // the run's own standard files
    if (e.is_symlink())
      all[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      all[name] = "/";
    else
      all[name] = ReadFile(e.path());
  }
  return all;
}

Tree With(Tree tree, const Tree& changes) {
  for (const auto& [name, value] : changes) tree[name] = value;
  return tree;
}

// The DOS name that the layer shows for a directory: the last component
// of the current directory there.
std::string ShownName(const fs::path& dir) {
  fs::path back = fs::current_path();
  fs::current_path(dir);
  static char name[] = "varno";
  char* argv[] = {name, nullptr};
  std::string cwd;
  {
    dos::PosixDos host(1, argv);
    host.GetCurrentDirectory(0, cwd);
  }
  fs::current_path(back);
  return cwd.substr(cwd.rfind('\\') + 1);
}

// The DOS name that the layer shows for a file, by a find in its directory.
std::string ShownFileName(const fs::path& file) {
  fs::path back = fs::current_path();
  fs::current_path(file.parent_path());
  static char name[] = "varno";
  char* argv[] = {name, nullptr};
  std::string found;
  {
    dos::PosixDos host(1, argv);
    std::string cwd;
    host.GetCurrentDirectory(0, cwd);
    dos::FindData f;
    std::uintmax_t size = fs::file_size(file);
    for (dos::Status st = host.FindFirst("C:\\" + cwd + "\\*.*", 0, f); st == 0; st = host.FindNext(f))
      if (f.size == size) found = f.name;
  }
  fs::current_path(back);
  return found;
}

// A case: the tree laid out, where the run starts, its words, and what it
// must give: the status, the console, and the tree as laid out with these
// entries changed or added.
struct Row {
  const char* what;
  Tree before;
  std::string cwd;
  std::vector<std::string> args;
  int status;
  std::string console;
  Tree changes;
};

void Check(const Row& r, const RunOptions& options = {}, const std::function<void(const fs::path&)>& prepare = {}) {
  SCOPED_TRACE(r.what);
  TempDir dir;
  Lay(dir.path(), r.before);
  if (prepare) prepare(dir.path());
  Tree laid = Entries(dir.path());
  BinaryRun run = RunVarnoBinary(r.args, dir.path() / r.cwd, options);
  EXPECT_EQ(run.status, r.status);
  EXPECT_EQ(WithoutAddresses(run.out), r.console);
  EXPECT_EQ(Entries(dir.path()), With(laid, r.changes));
  EXPECT_EQ(run.err, "");
}

const std::string kWriting = Announced("IN.TXT", "Writing to", "OUT.MM") + kDone;
const std::string kOverwriting = Announced("IN.TXT", "Overwriting", "OUT.MM") + kDone;

TEST(Names, AWorkingDirectoryWithATwinIsTheOneStartedIn) {
  const Tree twins = {
      {"data/in.txt", Answers("lower")}, {"DATA/in.txt", Answers("upper")}, {"DATA/out.mm", "victim\r\n"}};
  const Tree three = With(twins, {{"dAtA/in.txt", Answers("mixed")}, {"dAtA/out.mm", "mixed victim\r\n"}});
  // clang-format off
  const Row rows[] = {
      {"in data beside DATA", twins, "data", {"in.txt", "out.mm"}, 0, kWriting,
       {{"data/out.mm", Records("lower")}}},
      {"in DATA beside data", twins, "DATA", {"in.txt", "out.mm"}, 0, kOverwriting,
       {{"DATA/out.mm", Records("upper")}}},
      {"in data beside DATA, appending", twins, "data", {"-a", "in.txt", "out.mm"}, 0, kWriting,
       {{"data/out.mm", Records("lower")}}},
      {"in dAtA beside data and DATA", three, "dAtA", {"in.txt", "out.mm"}, 0, kOverwriting,
       {{"dAtA/out.mm", Records("mixed")}}},
      {"in data beside DATA and dAtA", three, "data", {"in.txt", "out.mm"}, 0, kWriting,
       {{"data/out.mm", Records("lower")}}},
      {"up and into the twin typed as spelled", twins, "data", {"../DATA/in.txt", "out.mm"}, 0,
       Announced("../DATA/IN.TXT", "Writing to", "OUT.MM") + kDone, {{"data/out.mm", Records("upper")}}},
      {"a third spelling of the twins names none", twins, "data", {"../Data/in.txt", "out.mm"}, 1,
       kBanner + "ERROR: Unable to locate source file [../DATA/IN.TXT].\r\n", {}},
      {"nor as the mail-merge name", twins, "data", {"in.txt", "../Data/out.mm"}, 1,
       Announced("IN.TXT", "Writing to", "../DATA/OUT.MM") + Report("Path not found"), {}},
      // A ".." drops what stands before it, whatever that is, as on DOS.
      {"through a directory that is not there and back", twins, "data", {"in.txt", "../DATA/none/../new.mm"}, 0,
       Announced("IN.TXT", "Writing to", "../DATA/NONE/../NEW.MM") + kDone, {{"DATA/new.mm", Records("lower")}}},
      {"through a file and back", twins, "data", {"../DATA/in.txt/../in.txt", "../DATA/in.txt/../out.mm"}, 0,
       Announced("../DATA/IN.TXT/../IN.TXT", "Overwriting", "../DATA/IN.TXT/../OUT.MM") + kDone,
       {{"DATA/out.mm", Records("upper")}}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// In a sticky directory that anyone may write, another user makes the twin
// of a user's directory, with an answer file of his own and out.mm a link
// to the user's dotfile. The user's run in his own directory reads and
// writes there alone.
TEST(Names, ATwinThatAnotherUserMadeIsNotReached) {
  if (geteuid() != 0 || !CanRunAsOtherUser())
    GTEST_SKIP() << "needs root, to make the other user's files as the user nobody";
  const Tree tree = {{"shared/data/in.txt", Answers("mine")},
                     {"shared/data/.profile", "my settings\n"},
                     {"shared/DATA/in.txt", Answers("echo owned")},
                     {"shared/DATA/out.mm", "-> ../data/.profile"}};
  auto sticky = [](const fs::path& root) {
    chmod((root / "shared").c_str(), 01777);
    for (const char* p : {"shared/DATA", "shared/DATA/in.txt", "shared/DATA/out.mm"})
      ASSERT_EQ(lchown((root / p).c_str(), kNobody, kNobody), 0);
  };
  // clang-format off
  const Row rows[] = {
      {"replacing", tree, "shared/data", {"in.txt", "out.mm"}, 0, kWriting,
       {{"shared/data/out.mm", Records("mine")}}},
      {"appending", tree, "shared/data", {"-a", "in.txt", "out.mm"}, 0, kWriting,
       {{"shared/data/out.mm", Records("mine")}}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r, {}, sticky);
}

// Runs as the user nobody, in a tree that root laid out: `owned` are
// nobody's, `modes` set as given; the temporary directory is searchable.
std::function<void(const fs::path&)> AsNobody(std::vector<std::string> owned,
                                              std::vector<std::pair<std::string, mode_t>> modes) {
  return [owned, modes](const fs::path& root) {
    chmod(root.c_str(), 0755);
    for (const std::string& p : owned) ASSERT_EQ(lchown((root / p).c_str(), kNobody, kNobody), 0) << p;
    for (const auto& [p, mode] : modes) ASSERT_EQ(chmod((root / p).c_str(), mode), 0) << p;
  };
}

RunOptions Nobody() {
  RunOptions o;
  o.as_other_user = true;
  return o;
}

// A file that the run may write but not read exists all the same: -a onto
// it announces an append, which must read for its Ctrl-Z, and stops; the
// old records stay.
TEST(Names, AFileThatTheRunMayNotReadExists) {
  if (geteuid() != 0 || !CanRunAsOtherUser()) GTEST_SKIP() << "needs root, to run as the user nobody";
  const Tree tree = {{"in.txt", Answers("new")}, {"drop.mm", "old records\r\n"}};
  const std::string refused = Announced("IN.TXT", "Appending to", "DROP.MM") + Report("Path/File access error");
  for (mode_t mode : {0200, 0222}) {
    SCOPED_TRACE(mode);
    Check({"appending", tree, "", {"-a", "in.txt", "drop.mm"}, 1, refused, {}}, Nobody(),
          AsNobody({"drop.mm"}, {{"drop.mm", mode}}));
  }
}

// A working directory whose parent may be searched but not listed, and
// one whose every alias other entries hold: the runs there work, by
// names relative to it and by its full names.
TEST(Names, TheWorkingDirectoryAlwaysHasADosName) {
  if (geteuid() != 0 || !CanRunAsOtherUser()) GTEST_SKIP() << "needs root, to run as the user nobody";
  Tree homes = {{"home/alice/in.txt", Answers("alice")}, {"home/alice-documents/in.txt", Answers("docs")}};
  auto unlistable = AsNobody({"home/alice", "home/alice/in.txt", "home/alice-documents", "home/alice-documents/in.txt"},
                             {{"home", 0711}});
  Tree survey = {{"p/my-survey/in.txt", Answers("survey")}};
  for (int k = 0; k < dos::kAliasAttempts; ++k) survey["p/" + dos::AliasOf("my-survey", k)] = "planted\r\n";
  // clang-format off
  const Row rows[] = {
      {"a parent that cannot be listed", homes, "home/alice", {"in.txt", "out.mm"}, 0, kWriting, {{"home/alice/out.mm", Records("alice")}}},
      {"the same, by its name in another case", homes, "home/alice", {"in.txt", "../ALICE/out.mm"}, 0,
       Announced("IN.TXT", "Writing to", "../ALICE/OUT.MM") + kDone, {{"home/alice/out.mm", Records("alice")}}},
      {"the same, a name that needs an alias", homes, "home/alice-documents", {"in.txt", "out.mm"}, 0, kWriting,
       {{"home/alice-documents/out.mm", Records("docs")}}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r, Nobody(), unlistable);
  Check({"every alias held by another entry",
         survey,
         "p/my-survey",
         {"in.txt", "out.mm"},
         0,
         kWriting,
         {{"p/my-survey/out.mm", Records("survey")}}});
  Check({"the same, by ..",
         survey,
         "p/my-survey",
         {"in.txt", "../my-survey/out.mm"},
         0,
         Announced("IN.TXT", "Writing to", "../MY-SURVEY/OUT.MM") + kDone,
         {{"p/my-survey/out.mm", Records("survey")}}});
}

TEST(Names, AWorkingDirectoryNamedWithABackslash) {
  const Tree tree = {
      {"a\\b/in.txt", Answers("backslash")}, {"a/b/in.txt", Answers("real")}, {"a/b/out.mm", "victim\r\n"}};
  // clang-format off
  const Row rows[] = {
      {"the names of the run start there", tree, "a\\b", {"in.txt", "out.mm"}, 0, kWriting,
       {{"a\\b/out.mm", Records("backslash")}}},
      {"so does a dot", tree, "a\\b", {"./in.txt", ".\\out.mm"}, 0,
       Announced("./IN.TXT", "Writing to", ".\\OUT.MM") + kDone, {{"a\\b/out.mm", Records("backslash")}}},
      {"and in the real a/b", tree, "a/b", {"in.txt", "out.mm"}, 0, kOverwriting,
       {{"a/b/out.mm", Records("real")}}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// Numbered long names, and a real entry of the old alias form: each name
// reaches its own entry.
TEST(Names, AliasesAreOneEntrysAlone) {
  Tree family;
  for (int i = 1; i <= 10; ++i) family["longdirname_" + std::string(i < 10 ? "0" : "") + std::to_string(i)] = "/";
  family["longdirname_10/in.txt"] = Answers("ten");
  family["LONGD~10/in.txt"] = Answers("impostor");
  family["LONGD~10/out.mm"] = "victim\r\n";
  Tree repos;
  for (int i = 1; i <= 100; ++i) {
    std::string n = std::to_string(i);
    n = std::string(3 - n.size(), '0') + n;
    repos["repoA_dir_" + n] = "/";
    repos["repoB_dir_" + n] = "/";
  }
  repos["repoA_dir_100/in.txt"] = Answers("a");
  repos["repoB_dir_100/in.txt"] = Answers("b");
  repos["repoB_dir_100/out.mm"] = "victim\r\n";
  // clang-format off
  const Row rows[] = {
      {"in longdirname_10 beside LONGD~10", family, "longdirname_10", {"in.txt", "out.mm"}, 0, kWriting,
       {{"longdirname_10/out.mm", Records("ten")}}},
      {"the same, appending", family, "longdirname_10", {"-a", "in.txt", "out.mm"}, 0, kWriting,
       {{"longdirname_10/out.mm", Records("ten")}}},
      {"LONGD~10 typed is that directory", family, "longdirname_10", {"in.txt", "../LONGD~10/out.mm"}, 0,
       Announced("IN.TXT", "Overwriting", "../LONGD~10/OUT.MM") + kDone, {{"LONGD~10/out.mm", Records("ten")}}},
      {"in repoA_dir_100 beside repoB_dir_100", repos, "repoA_dir_100", {"in.txt", "out.mm"}, 0, kWriting,
       {{"repoA_dir_100/out.mm", Records("a")}}},
      {"the other typed as spelled", repos, "repoA_dir_100", {"../repoB_dir_100/in.txt", "out.mm"}, 0,
       Announced("../REPOB_DIR_100/IN.TXT", "Writing to", "OUT.MM") + kDone, {{"repoA_dir_100/out.mm", Records("b")}}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// A name that the program showed, kept in a batch file, reaches the same
// entry after siblings of the same prefix came: as the answer file, and as
// the mail-merge file that it replaces.
TEST(Names, AShownAliasKeepsItsEntry) {
  TempDir dir;
  Lay(dir.path(), {{"work/in.txt", Answers("work")},
                   {"verylongdirectoryname/in.txt", Answers("long")},
                   {"work/verylongfilename.mm", "old\r\n"}});
  const std::string shown = ShownName(dir.path() / "verylongdirectoryname");
  const std::string file = ShownFileName(dir.path() / "work/verylongfilename.mm");
  ASSERT_NE(shown, "");
  ASSERT_NE(file, "");
  const std::string answers = "..\\" + shown + "\\IN.TXT";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as shown" : "after siblings came");
    fs::remove(dir.path() / "work/out.mm");
    Tree laid = Entries(dir.path());
    BinaryRun run = RunVarnoBinary({answers, "out.mm"}, dir.path() / "work");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WithoutAddresses(run.out), Announced(answers, "Writing to", "OUT.MM") + kDone);
    EXPECT_EQ(Entries(dir.path()), With(laid, {{"work/out.mm", Records("long")}}));
    run = RunVarnoBinary({"in.txt", file}, dir.path() / "work");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WithoutAddresses(run.out), Announced("IN.TXT", "Overwriting", file) + kDone);
    EXPECT_EQ(Entries(dir.path()),
              With(laid, {{"work/out.mm", Records("long")}, {"work/verylongfilename.mm", Records("work")}}));
    // Siblings that sort before it and share its prefix.
    Lay(dir.path(), {{"verylong0/in.txt", Answers("zero")},
                     {"verylong1/in.txt", Answers("one")},
                     {"verylongdirectorynam/in.txt", Answers("shorter")},
                     {"work/verylong0.mm", "zero\r\n"},
                     {"work/verylongfilename.m", "shorter\r\n"},
                     {"work/VERYLONGFILENAME.MM", "twin\r\n"}});
  }
}

// An entry made under the very name that another entry was shown under:
// that name now answers to both and reaches neither, and the other is
// shown otherwise.
TEST(Names, AnEntryNamedAsAnAliasMakesTheNameNone) {
  TempDir dir;
  Lay(dir.path(), {{"longdirname_10/in.txt", Answers("ten")}, {"work/in.txt", Answers("work")}});
  const std::string shown = ShownName(dir.path() / "longdirname_10");
  ASSERT_NE(shown, "");
  Lay(dir.path(), {{shown + "/in.txt", Answers("impostor")}, {shown + "/out.mm", "victim\r\n"}});
  EXPECT_NE(ShownName(dir.path() / "longdirname_10"), shown);
  Tree laid = Entries(dir.path());
  BinaryRun run = RunVarnoBinary({"in.txt", "out.mm"}, dir.path() / "longdirname_10");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(WithoutAddresses(run.out), kWriting);
  EXPECT_EQ(Entries(dir.path()), With(laid, {{"longdirname_10/out.mm", Records("ten")}}));
  run = RunVarnoBinary({"..\\" + shown + "\\in.txt", "out.mm"}, dir.path() / "work");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(WithoutAddresses(run.out),
            kBanner + "ERROR: Unable to locate source file [..\\" + shown + "\\IN.TXT].\r\n");
  EXPECT_EQ(Entries(dir.path()), With(laid, {{"longdirname_10/out.mm", Records("ten")}}));
}

// A file spelled as another entry's alias, and a link spelled as a
// directory's alias, planted by someone else: the alias that a batch file
// uses then reaches neither, and neither is written.
TEST(Names, AnAliasPlantedBesideItsEntryReachesNeither) {
  const std::string file = dos::AliasOf("monthly-report.mm"), dir = dos::AliasOf("my-documents");
  const Tree planted = {
      {"in.txt", Answers("new")},          {"monthly-report.mm", "old\r\n"},        {file, "precious\r\n"},
      {"my-documents/out.mm", "mine\r\n"}, {"elsewhere/out.mm", "elsewhere's\r\n"}, {dir, "-> elsewhere"}};
  const Tree alone = {{"in.txt", Answers("new")}, {"monthly-report.mm", "old\r\n"}};
  const std::string typed_dir = dir + "/out.mm";
  const std::string upper_dir = dos::UpperAscii(typed_dir);
  // clang-format off
  const Row rows[] = {
      {"the alias alone reaches its entry", alone, "", {"in.txt", file}, 0, Announced("IN.TXT", "Overwriting", file) + kDone,
       {{"monthly-report.mm", Records("new")}}},
      {"a file planted under it", planted, "", {"in.txt", file}, 1,
       Announced("IN.TXT", "Writing to", file) + Report("Path/File access error"), {}},
      {"the same, appending", planted, "", {"-a", "in.txt", file}, 1,
       Announced("IN.TXT", "Writing to", file) + Report("Path/File access error"), {}},
      {"a link planted under a directory's", planted, "", {"in.txt", typed_dir}, 1,
       Announced("IN.TXT", "Writing to", upper_dir) + Report("Path not found"), {}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// The working directory is the one the run started in, whatever now has
// its name: one renamed away, or one removed, while a new directory of
// that name holds a victim.
TEST(Names, TheWorkingDirectoryIsTheOneStartedIn) {
  struct Shell {
    const char* what;
    std::string before_start;  // shell commands run in work/ before varno starts there
    std::string console;
    Tree changes;
  };
  // clang-format off
  const Shell shells[] = {
      {"renamed away", "mv ../work ../moved && mkdir ../work && echo victim > ../work/out.mm && "
                       "cp ../moved/in.txt ../work/in.txt",
       kWriting, {{"moved", "/"}, {"moved/in.txt", Answers("mine")}, {"moved/out.mm", Records("mine")},
                  {"work/in.txt", Answers("mine")}, {"work/out.mm", "victim\n"}}},
      {"removed", "rm in.txt && rmdir ../work && mkdir ../work && echo victim > ../work/out.mm && "
                  "printf 'A: other\\r\\n*\\r\\n' > ../work/in.txt",
       kBanner + "ERROR: Unable to locate source file [IN.TXT].\r\n",
       {{"work/in.txt", Answers("other")}, {"work/out.mm", "victim\n"}}},
  };
  // clang-format on
  for (const Shell& s : shells) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    Lay(dir.path(), {{"work/in.txt", Answers("mine")}});
    Tree laid = Entries(dir.path());
    const std::string console = (dir.path().parent_path() / (dir.path().filename().string() + ".console")).string();
    const std::string command = "cd '" + (dir.path() / "work").string() + "' && " + s.before_start + " && exec " +
                                BinaryCommand() + " in.txt out.mm > '" + console + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), s.console == kWriting ? 0 : 1);
    EXPECT_EQ(WithoutAddresses(ReadFile(console)), s.console);
    EXPECT_EQ(Entries(dir.path()), With(laid, s.changes));
    fs::remove(console);
  }
}

TEST(Names, ADanglingLinkAsTheMailMergeNameMakesNothing) {
  const Tree tree = {{"work/in.txt", Answers("x")}, {"work/out.mm", "-> ../elsewhere/target.mm"}, {"elsewhere", "/"}};
  const std::string refused = Report("Path/File access error");
  // clang-format off
  const Row rows[] = {
      {"replacing", tree, "work", {"in.txt", "out.mm"}, 1, Announced("IN.TXT", "Writing to", "OUT.MM") + refused, {}},
      {"appending", tree, "work", {"-a", "in.txt", "out.mm"}, 1, Announced("IN.TXT", "Writing to", "OUT.MM") + refused, {}},
      {"overwrite asked", tree, "work", {"-o", "in.txt", "out.mm"}, 1,
       Announced("IN.TXT", "Writing to", "OUT.MM") + refused, {}},
      {"through a dangling link to a directory", With(tree, {{"work/sub", "-> ../gone"}}), "work",
       {"in.txt", "sub/out.mm"}, 1, Announced("IN.TXT", "Writing to", "SUB/OUT.MM") + Report("Path not found"), {}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// Nothing is written through a link: -a onto one is refused as a file that
// the run may not write (not as one that another program holds), and what
// it leads to is kept.
TEST(Names, NothingIsWrittenThroughALink) {
  const Tree tree = {
      {"work/in.txt", Answers("x")}, {"work/out.mm", "-> ../elsewhere/target.mm"}, {"elsewhere/target.mm", "kept\r\n"}};
  const std::string refused = Report("Path/File access error");
  // clang-format off
  const Row rows[] = {
      {"appending", tree, "work", {"-a", "in.txt", "out.mm"}, 1, Announced("IN.TXT", "Appending to", "OUT.MM") + refused, {}},
      {"appending, shared reading", tree, "work", {"-as", "in.txt", "out.mm"}, 1,
       Announced("IN.TXT", "Appending to", "OUT.MM") + refused, {}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// A host entry that no DOS name spells (a run of dots, a name that starts
// with a dot) is found by no probe: DOS finds nothing there, and the full
// name is refused all the same.
TEST(Names, AnEntryThatNoDosNameSpellsIsNotProbed) {
  const Tree dots = {{"in.txt", Answers("a")}, {"...", "victim\r\n"}, {".x", "victim\r\n"}, {".d/x.mm", "victim\r\n"}};
  const std::string bad = Report("Bad file name");
  // clang-format off
  const Row rows[] = {
      {"a run of dots", dots, "", {"in.txt", "..."}, 1, Announced("IN.TXT", "Writing to", "...") + bad, {}},
      {"a dot file", dots, "", {"in.txt", ".x"}, 1, Announced("IN.TXT", "Writing to", ".X") + bad, {}},
      {"a dot file, appending", dots, "", {"-a", "in.txt", ".x"}, 1, Announced("IN.TXT", "Writing to", ".X") + bad, {}},
      {"through a dot directory", dots, "", {"in.txt", ".d/x.mm"}, 1,
       Announced("IN.TXT", "Writing to", ".D/X.MM") + bad, {}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// A word keeps the spelling typed, as the word splitter took it from the
// tail: inside double quotes, spread over two arguments, or with its quote
// left open, as without quotes.
TEST(Names, AQuotedWordKeepsItsTypedSpelling) {
  const Tree twins = {{"in.txt", Answers("lower")}, {"IN.TXT", Answers("upper")}, {"res.mm", "lower's\r\n"},
                      {"RES.MM", "upper's\r\n"},    {"my a.txt", Answers("my")},  {"MY A.TXT", Answers("MY")}};
  // clang-format off
  const Row rows[] = {
      {"a quoted mail-merge name", twins, "", {"in.txt", "\"res.mm\""}, 0,
       Announced("IN.TXT", "Overwriting", "RES.MM") + kDone, {{"res.mm", Records("lower")}}},
      {"a quoted answer file", twins, "", {"\"in.txt\"", "o.mm"}, 0, Announced("IN.TXT", "Writing to", "O.MM") + kDone,
       {{"o.mm", Records("lower")}}},
      {"a quoted new name", twins, "", {"in.txt", "\"new.mm\""}, 0, Announced("IN.TXT", "Writing to", "NEW.MM") + kDone,
       {{"new.mm", Records("lower")}}},
      {"quotes spread over two arguments", twins, "", {"\"my", "a.txt\"", "o.mm"}, 0,
       Announced("MY A.TXT", "Writing to", "O.MM") + kDone, {{"o.mm", Records("my")}}},
      {"a quote left open", twins, "", {"in.txt", "\"new.mm"}, 0, Announced("IN.TXT", "Writing to", "NEW.MM") + kDone,
       {{"new.mm", Records("lower")}}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

// Two words whose DOS forms are one full name keep their own spellings:
// the second is the first file, already open.
TEST(Names, TwoWordsOfOneDosFormAreOneFile) {
  const Tree one = {{"in.txt", Answers("short")}};
  const Tree both = {{"in.txt", Answers("short")}, {"in.txtx", Answers("long")}};
  const std::string open = Report("File already open");
  // clang-format off
  const Row rows[] = {
      {"the second does not exist", one, "", {"in.txt", "in.txtx"}, 1,
       Announced("IN.TXT", "Writing to", "IN.TXTX") + open, {}},
      {"the same, appending", one, "", {"-a", "in.txt", "in.txtx"}, 1,
       Announced("IN.TXT", "Writing to", "IN.TXTX") + open, {}},
      {"both exist", both, "", {"in.txt", "in.txtx"}, 1, Announced("IN.TXT", "Overwriting", "IN.TXTX") + open, {}},
      {"both exist, the long one read", both, "", {"in.txtx", "in.txt"}, 1,
       Announced("IN.TXTX", "Overwriting", "IN.TXT") + open, {}},
      {"both exist, appending", both, "", {"-a", "in.txtx", "in.txt"}, 1,
       Announced("IN.TXTX", "Appending to", "IN.TXT") + open, {}},
  };
  // clang-format on
  for (const Row& r : rows) Check(r);
}

}  // namespace
}  // namespace varno::testing
