// Another process changes the names under the run while it runs: the
// mail-merge name flips between missing, a regular file, a link to a
// victim file and a link to the answer file, and the working directory's
// entry is swapped with another directory. Whatever the timing, with and
// without -a and -s, the victim and the answer files are never changed, and
// a run that says "Complete." wrote its records into a file of its own name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/binary.hpp"
#include "tests/temp_dir.hpp"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

const std::string kVictim = "the victim's own bytes\n";

std::string Answers(const std::string& tag, int count) {
  std::string a;
  for (int i = 0; i < count; ++i) a += "A: " + tag + std::to_string(i) + "\r\n*\r\n";
  return a;
}

// The flipper: until it is killed, it sets out.mm in both directories to
// one of its four states at random, and now and then swaps the two
// directories' entries (atomically, so that one of them is always "work").
[[noreturn]] void Flip(const fs::path& root, unsigned seed) {
  std::minstd_rand rng(seed);
  const std::string work = (root / "work").string(), decoy = (root / "decoy").string();
  const std::string victim = (root / "victim.txt").string();
  for (unsigned i = 0;; ++i) {
    for (const std::string& dir : {work, decoy}) {
      std::string mm = dir + "/out.mm", tmp = dir + "/.flip";
      switch (rng() % 4) {
        case 0: unlink(mm.c_str()); break;
        case 1: {
          int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd >= 0) {
            if (write(fd, "regular\r\n", 9) < 0) {}
            close(fd);
          }
          rename(tmp.c_str(), mm.c_str());
          break;
        }
        case 2:
          unlink(tmp.c_str());
          if (symlink(victim.c_str(), tmp.c_str()) == 0) rename(tmp.c_str(), mm.c_str());
          break;
        default:
          unlink(tmp.c_str());
          if (symlink("in.txt", tmp.c_str()) == 0) rename(tmp.c_str(), mm.c_str());
          break;
      }
    }
    if (i % 7 == 0) syscall(SYS_renameat2, AT_FDCWD, work.c_str(), AT_FDCWD, decoy.c_str(), 2 /* RENAME_EXCHANGE */);
    if (rng() % 3 == 0) usleep(rng() % 200);
  }
}

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};
Identity Of(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

// What an entry is now, for a report: a link and its target, or the size
// and first bytes of a file.
std::string Shown(const fs::path& p) {
  std::error_code ec;
  if (fs::is_symlink(p, ec)) return "-> " + fs::read_symlink(p, ec).string();
  if (!fs::exists(p, ec)) return "missing";
  std::string bytes = ReadFile(p);
  return std::to_string(bytes.size()) + " bytes: " + bytes.substr(0, 40);
}

TEST(Race, NamesFlippedDuringTheRunReachNoOtherFile) {
  const int kRunsPerOptions = 60;
  const auto kTimeLimit = std::chrono::seconds(60);
  struct Set {
    const char* what;
    std::vector<std::string> options;
  };
  const Set sets[] = {{"replacing", {}}, {"appending", {"-a"}}, {"shared reading", {"-s"}}, {"both", {"-as"}}};
  const std::string work_answers = Answers("w", 400), decoy_answers = Answers("d", 400);
  auto start = std::chrono::steady_clock::now();
  int runs = 0, completed = 0;
  for (const Set& set : sets) {
    SCOPED_TRACE(set.what);
    TempDir dir;
    fs::create_directory(dir.path() / "work");
    fs::create_directory(dir.path() / "decoy");
    dir.Write("work/in.txt", work_answers);
    dir.Write("decoy/in.txt", decoy_answers);
    dir.Write("victim.txt", kVictim);
    const Identity victim = Of(dir.path() / "victim.txt");
    const Identity answers[2] = {Of(dir.path() / "work/in.txt"), Of(dir.path() / "decoy/in.txt")};
    pid_t flipper = fork();
    if (flipper == 0) Flip(dir.path(), static_cast<unsigned>(std::random_device{}()));
    for (int run = 0; run < kRunsPerOptions && std::chrono::steady_clock::now() - start < kTimeLimit; ++run) {
      std::vector<std::string> args = set.options;
      args.insert(args.end(), {"in.txt", "out.mm"});
      // The build without sanitizers, as a user runs it, unless another
      // binary is under test: its timing meets more of the flips.
      RunOptions options;
      const char* other = std::getenv("VARNO_BINARY_UNDER_TEST");
      if (!other || !*other) options.binary = VARNO_PLAIN_BINARY;
      BinaryRun r = RunVarnoBinary(args, dir.path() / "work", options);
      // The files are looked at with the flipper held, so that a swap does
      // not move them under the look.
      kill(flipper, SIGSTOP);
      waitpid(flipper, nullptr, WUNTRACED);
      ++runs;
      completed += r.status == 0;
      EXPECT_TRUE(r.status == 0 || r.status == 1) << "run " << run << ": status " << r.status << "\n" << r.out;
      EXPECT_EQ(r.err, "") << "run " << run;
      EXPECT_EQ(dir.Read("victim.txt"), kVictim) << "run " << run << " changed the victim:\n" << r.out;
      EXPECT_TRUE(Of(dir.path() / "victim.txt") == victim) << "run " << run << " replaced the victim";
      // Each answer file sits in one of the two directories, whichever name
      // the swaps left it under.
      for (int a = 0; a < 2; ++a) {
        const std::string& bytes = a == 0 ? work_answers : decoy_answers;
        bool whole = false;
        for (const char* d : {"work", "decoy"})
          if (Of(dir.path() / d / "in.txt") == answers[a] && dir.Read(std::string(d) + "/in.txt") == bytes)
            whole = true;
        EXPECT_TRUE(whole) << "run " << run << " changed answer file " << a << ":\n"
                           << r.out << "\nwork/in.txt: " << Shown(dir.path() / "work/in.txt")
                           << "\ndecoy/in.txt: " << Shown(dir.path() / "decoy/in.txt");
      }
      kill(flipper, SIGCONT);
      if (HasFailure()) break;
    }
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
    if (HasFailure()) break;
  }
  std::printf("%d runs, %d completed, %.1f s\n", runs, completed,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The directory on the way to the mail-merge file is swapped, while the run
// runs, with a link to a victim's directory that holds an out.mm of its
// own. A run that found no out.mm ("Writing to") identified the real
// directory, and never writes the victim's file.
TEST(Race, ADirectorySwappedOnTheWayIsTheOneIdentified) {
  const int kRunsPerOptions = 60;
  const auto kTimeLimit = std::chrono::seconds(60);
  auto start = std::chrono::steady_clock::now();
  int runs = 0, writing = 0;
  for (const char* options : {"", "-a"}) {
    SCOPED_TRACE(*options ? options : "replacing");
    TempDir dir;
    fs::create_directories(dir.path() / "work/sub");
    fs::create_directory(dir.path() / "victim");
    dir.Write("work/in.txt", Answers("w", 400));
    dir.Write("victim/out.mm", kVictim);
    fs::create_directory_symlink("../victim", dir.path() / "work/sublink");
    Identity victim = Of(dir.path() / "victim/out.mm");
    const std::string sub = (dir.path() / "work/sub").string(), link = (dir.path() / "work/sublink").string();
    pid_t flipper = fork();
    if (flipper == 0) {
      std::minstd_rand rng(std::random_device{}());
      for (;;) {
        syscall(SYS_renameat2, AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), 2 /* RENAME_EXCHANGE */);
        if (rng() % 2) usleep(rng() % 300);
      }
    }
    for (int run = 0; run < kRunsPerOptions && std::chrono::steady_clock::now() - start < kTimeLimit; ++run) {
      std::vector<std::string> args = {"in.txt", "sub/out.mm"};
      if (*options) args.insert(args.begin(), options);
      RunOptions plain;
      const char* other = std::getenv("VARNO_BINARY_UNDER_TEST");
      if (!other || !*other) plain.binary = VARNO_PLAIN_BINARY;
      BinaryRun r = RunVarnoBinary(args, dir.path() / "work", plain);
      kill(flipper, SIGSTOP);
      waitpid(flipper, nullptr, WUNTRACED);
      ++runs;
      bool wrote_new = r.out.find("Writing to SUB/OUT.MM") != std::string::npos;
      writing += wrote_new;
      EXPECT_TRUE(r.status == 0 || r.status == 1) << "run " << run << ": status " << r.status << "\n" << r.out;
      EXPECT_EQ(r.err, "") << "run " << run;
      if (wrote_new) {
        EXPECT_EQ(dir.Read("victim/out.mm"), kVictim) << "run " << run << " wrote the victim's file:\n" << r.out;
        EXPECT_TRUE(Of(dir.path() / "victim/out.mm") == victim) << "run " << run << " replaced the victim's file";
      }
      // The real directory is empty again for the next run; the victim's
      // file is put back if a run that found it replaced it.
      for (const char* d : {"work/sub", "work/sublink"})
        if (!fs::is_symlink(dir.path() / d)) fs::remove(dir.path() / d / "out.mm");
      if (dir.Read("victim/out.mm") != kVictim || !fs::is_regular_file(dir.path() / "victim/out.mm")) {
        fs::remove(dir.path() / "victim/out.mm");
        dir.Write("victim/out.mm", kVictim);
        victim = Of(dir.path() / "victim/out.mm");
      }
      kill(flipper, SIGCONT);
      if (HasFailure()) break;
    }
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
    if (HasFailure()) break;
  }
  std::printf("%d runs, %d found no file and wrote a new one, %.1f s\n", runs, writing,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The working directory is swapped, while the runs go on, with a directory
// of another parent (m/a/b with m/v/b), and the mail-merge file is named
// through its parent (..). Whenever the swaps fall, a run reaches one of
// the two parents' out.mm alone: the other is never deleted, emptied or
// written, and the one reached holds the records of a whole answer file.
TEST(Race, AWorkingDirectoryMovedToAnotherParentReachesOneParent) {
  const int kRunsPerOptions = 60;
  const auto kTimeLimit = std::chrono::seconds(40);
  const std::string records[2] = {[] {
                                    std::string r;
                                    for (int i = 0; i < 300; ++i) r += "\"w" + std::to_string(i) + "\"\r\n";
                                    return r;
                                  }(),
                                  [] {
                                    std::string r;
                                    for (int i = 0; i < 300; ++i) r += "\"d" + std::to_string(i) + "\"\r\n";
                                    return r;
                                  }()};
  auto start = std::chrono::steady_clock::now();
  int runs = 0, reached[2] = {0, 0};
  for (const char* options : {"", "-a", "-o"}) {
    SCOPED_TRACE(*options ? options : "replacing");
    TempDir dir;
    fs::create_directories(dir.path() / "m/a/b");
    fs::create_directories(dir.path() / "m/v/b");
    dir.Write("m/a/b/in.txt", Answers("w", 300));
    dir.Write("m/v/b/in.txt", Answers("d", 300));
    const std::string a = (dir.path() / "m/a/b").string(), v = (dir.path() / "m/v/b").string();
    pid_t flipper = fork();
    if (flipper == 0) {
      std::minstd_rand rng(std::random_device{}());
      for (;;) {
        syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, v.c_str(), 2 /* RENAME_EXCHANGE */);
        if (rng() % 2) usleep(rng() % 300);
      }
    }
    for (int run = 0; run < kRunsPerOptions && std::chrono::steady_clock::now() - start < kTimeLimit; ++run) {
      kill(flipper, SIGSTOP);
      waitpid(flipper, nullptr, WUNTRACED);
      const std::string old[2] = {"a's old\r\n", "v's old\r\n"};
      dir.Write("m/a/out.mm", old[0]);
      dir.Write("m/v/out.mm", old[1]);
      kill(flipper, SIGCONT);
      std::vector<std::string> args = {"in.txt", "..\\out.mm"};
      if (*options) args.insert(args.begin(), options);
      RunOptions plain;
      const char* other = std::getenv("VARNO_BINARY_UNDER_TEST");
      if (!other || !*other) plain.binary = VARNO_PLAIN_BINARY;
      BinaryRun r = RunVarnoBinary(args, dir.path() / "m/a/b", plain);
      kill(flipper, SIGSTOP);
      waitpid(flipper, nullptr, WUNTRACED);
      ++runs;
      EXPECT_TRUE(r.status == 0 || r.status == 1) << "run " << run << ": status " << r.status;
      int changed = 0;
      for (int p = 0; p < 2; ++p) {
        const fs::path mm = dir.path() / (p == 0 ? "m/a/out.mm" : "m/v/out.mm");
        const std::string now = fs::exists(mm) ? ReadFile(mm) : "missing";
        if (now == old[p]) continue;
        ++changed;
        ++reached[p];
        const std::string start_with = *options == '-' && options[1] == 'a' ? old[p] : "";
        EXPECT_TRUE(now == start_with + records[0] || now == start_with + records[1])
            << "run " << run << ": " << mm << " is " << Shown(mm);
      }
      EXPECT_LE(changed, 1) << "run " << run << " reached both parents";
      kill(flipper, SIGCONT);
      if (HasFailure()) break;
    }
    kill(flipper, SIGKILL);
    waitpid(flipper, nullptr, 0);
    if (HasFailure()) break;
  }
  std::printf("%d runs, %d reached m/a, %d reached m/v, %.1f s\n", runs, reached[0], reached[1],
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
}  // namespace varno::testing
