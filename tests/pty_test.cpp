// Terminal behaviour: the key wait after a fatal error, the signals that
// may come during it, and the break key.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary.hpp"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

const char kWait[] = "Hit any key to return to system";

// The terminal writes each line end it is given as CR CR LF (it adds a CR
// before every LF); undo that to compare with what the program wrote.
std::string Written(std::string seen) {
  for (std::size_t at = seen.find("\r\r\n"); at != std::string::npos; at = seen.find("\r\r\n", at)) seen.erase(at, 1);
  return seen;
}

// Polls `done` for up to five seconds.
bool Soon(const std::function<bool()>& done) {
  for (int i = 0; i < 250; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

TEST(Terminal, FatalErrorWaitsForAKeyPressedAfterThePause) {
  TempDir dir;
  dir.Write("in.txt", "A: x\r\n*\r\n");
  PtyRun run({"in.txt", "nodir/out.txt"}, dir.path());
  const std::string modes = run.FirstModes();
  ASSERT_TRUE(run.WaitFor(kWait, 10s)) << run.seen();
  ASSERT_TRUE(Soon([&] { return run.TerminalModes() != modes; })) << "the pause holds the keys";
  run.Send("x\x03");  // typed during the pause: discarded, Ctrl-C included
  EXPECT_FALSE(run.Ended(1500ms)) << "the run must wait for a key";
  run.Send("k");
  ASSERT_TRUE(run.Ended(5s));
  EXPECT_EQ(run.status(), 1);
  EXPECT_NE(run.seen().find("Path not found in module VARNO10  at address "), std::string::npos);
  EXPECT_NE(Written(run.seen()).find("\r\n\r\n" + std::string(kWait) + "\r\n"), std::string::npos) << run.seen();
  EXPECT_EQ(run.TerminalModes(), modes);
}

// The key wait sets the terminal's modes for itself; every signal whose
// default action ends a process gives them back first, and the run ends by
// it. The runs wait side by side, one for each signal.
TEST(Terminal, ASignalDuringTheKeyWaitGivesTheTerminalBack) {
  const int kEnding[] = {SIGTERM, SIGHUP, SIGQUIT,   SIGUSR1,  SIGUSR2,      SIGALRM, SIGVTALRM, SIGPROF,
                         SIGXCPU, SIGPWR, SIGPOLL,   SIGSYS,   SIGTRAP,      SIGABRT, SIGSEGV,   SIGBUS,
                         SIGFPE,  SIGILL, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  // Those that dump a core leave none in the test's directories.
  rlimit core{}, none{};
  getrlimit(RLIMIT_CORE, &core);
  setrlimit(RLIMIT_CORE, &none);
  struct Waiting {
    int sig;
    TempDir dir;
    std::unique_ptr<PtyRun> run;
    std::string modes;
  };
  std::vector<Waiting> runs(std::size(kEnding));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].sig = kEnding[i];
    runs[i].dir.Write("in.txt", "A: x\r\n*\r\n");
    runs[i].run = std::make_unique<PtyRun>(std::vector<std::string>{"in.txt", "nodir/out.txt"}, runs[i].dir.path());
    runs[i].modes = runs[i].run->FirstModes();
  }
  for (Waiting& w : runs) {
    SCOPED_TRACE(strsignal(w.sig));
    PtyRun& run = *w.run;
    ASSERT_TRUE(run.WaitFor(kWait, 10s)) << run.seen();
    ASSERT_TRUE(Soon([&] { return run.TerminalModes() != w.modes; })) << "the wait takes the keys one by one";
    run.Signal(w.sig);
    ASSERT_TRUE(run.Ended(5s));
    EXPECT_EQ(run.status(), 128 + w.sig);
    EXPECT_EQ(run.TerminalModes(), w.modes);
  }
  setrlimit(RLIMIT_CORE, &core);
}

// Stopped during the key wait, the run leaves the terminal as it found it
// for the shell; continued, it waits for its key again.
TEST(Terminal, AJobStoppedDuringTheKeyWaitGivesTheTerminalBackUntilContinued) {
  for (int sig : {SIGTSTP, SIGTTOU}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.Write("in.txt", "A: x\r\n*\r\n");
    PtyRun run({"in.txt", "nodir/out.txt"}, dir.path(), "", Job::Foreground);
    const std::string modes = run.FirstModes();
    ASSERT_TRUE(run.WaitFor(kWait, 10s)) << run.seen();
    ASSERT_TRUE(Soon([&] { return run.TerminalModes() != modes; }));
    ASSERT_TRUE(run.ReadingAKey(30s)) << run.seen();  // past the pause, whose keys are discarded
    run.Signal(sig);
    ASSERT_TRUE(Soon([&] { return run.Stopped(); }));
    EXPECT_EQ(run.TerminalModes(), modes);
    run.Signal(SIGCONT);
    ASSERT_TRUE(Soon([&] { return run.TerminalModes() != modes; })) << "continued, the run waits again";
    EXPECT_FALSE(run.Stopped());
    // Continued, the run discards the keys typed while it was stopped before
    // it reads one: the key goes once it reads.
    ASSERT_TRUE(run.ReadingAKey(30s)) << run.seen();
    run.Send("k");
    ASSERT_TRUE(run.Ended(5s)) << run.seen();
    EXPECT_EQ(run.status(), 1);
    EXPECT_EQ(run.TerminalModes(), modes);
  }
}

// A run that no shell could continue (the only process of its session,
// its group orphaned) is not stopped by SIGTSTP or SIGTTOU: the wait goes
// on as it was, taking the keys one by one, and gives the terminal back as
// it ends.
TEST(Terminal, AStopThatDoesNotStopTheRunLeavesTheWaitAsItWas) {
  for (int sig : {SIGTSTP, SIGTTOU}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.Write("in.txt", "A: x\r\n*\r\n");
    PtyRun run({"in.txt", "nodir/out.txt"}, dir.path());
    const std::string modes = run.FirstModes();
    ASSERT_TRUE(run.WaitFor(kWait, 10s)) << run.seen();
    ASSERT_TRUE(Soon([&] { return run.TerminalModes() != modes; }));
    ASSERT_TRUE(run.ReadingAKey(30s)) << run.seen();  // past the pause, whose keys are discarded
    std::string waiting = run.TerminalModes();
    run.Signal(sig);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(run.Stopped());
    EXPECT_EQ(run.TerminalModes(), waiting);
    run.Send("k");
    ASSERT_TRUE(run.Ended(5s)) << run.seen();
    EXPECT_EQ(run.status(), 1);
    EXPECT_EQ(run.TerminalModes(), modes);
  }
}

// A job in the background has no keyboard: the report ends the run at
// once, with no wait, and the job is never stopped for a read.
TEST(Terminal, ABackgroundJobDoesNotWait) {
  TempDir dir;
  dir.Write("in.txt", "A: x\r\n*\r\n");
  PtyRun run({"in.txt", "nodir/out.txt"}, dir.path(), "", Job::Background);
  ASSERT_TRUE(run.Ended(5s)) << run.seen();
  EXPECT_EQ(run.status(), 1);
  EXPECT_NE(run.seen().find("Path not found in module VARNO10  at address "), std::string::npos);
  EXPECT_EQ(run.seen().find(kWait), std::string::npos);
}

TEST(Terminal, NoWaitWhenOutputIsRedirected) {
  TempDir dir;
  dir.Write("in.txt", "A: x\r\n*\r\n");
  PtyRun run({"in.txt", "nodir/out.txt"}, dir.path(), (dir.path() / "console.txt").string());
  ASSERT_TRUE(run.Ended(5s));
  EXPECT_EQ(run.status(), 1);
  std::string console = dir.Read("console.txt");
  EXPECT_NE(console.find("Path not found"), std::string::npos);
  EXPECT_EQ(console.find(kWait), std::string::npos);
}

TEST(Terminal, NormalEndDoesNotWait) {
  TempDir dir;
  dir.Write("in.txt", "A: x\r\n*\r\n");
  PtyRun run({"in.txt", "out.txt"}, dir.path());
  ASSERT_TRUE(run.Ended(5s));
  EXPECT_EQ(run.status(), 0);
  EXPECT_NE(Written(run.seen()).find("..\r\nComplete.\r\n"), std::string::npos) << run.seen();
}

TEST(Terminal, BreakKeyDoesNotStopTheRun) {
  TempDir dir;
  std::string answers, expected;
  for (int i = 0; i < 60000; ++i) {
    answers += "From: CALLER, 10-11-89 (12:34)\r\nA: " + std::to_string(i) + "\r\n*\r\n";
    expected += "\"CALLER\",\"10-11-89\",\"12:34\",\"" + std::to_string(i) + "\"\r\n";
  }
  dir.Write("in.txt", answers);
  PtyRun run({"in.txt", "out.txt"}, dir.path());
  const std::string modes = run.FirstModes();
  ASSERT_TRUE(run.WaitFor("....", 10s));
  int sent = 0;
  while (!run.WaitFor("Complete.", 20ms) && sent < 2000) {
    run.Send("\x03");
    ++sent;
  }
  ASSERT_TRUE(run.Ended(30s));
  EXPECT_GT(sent, 3) << "the break key was pressed while the dots were printed";
  EXPECT_EQ(run.status(), 0);
  EXPECT_NE(run.seen().find("Complete."), std::string::npos);
  EXPECT_TRUE(dir.Read("out.txt") == expected);
  EXPECT_EQ(run.TerminalModes(), modes);
}

}  // namespace
}  // namespace varno::testing
