#include "dos/posix/posix_terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>

namespace dos {

namespace {
// What the handlers below touch; they run inside signals, so they use
// async-signal-safe calls only.
termios saved{};                    // the terminal's own modes
volatile sig_atomic_t waiting = 0;  // the key wait holds the keyboard
volatile sig_atomic_t raw = 0;      // the wait's modes are set, `saved` gives them back

void EnterRaw() {
  if (raw || !InForeground(0) || tcgetattr(0, &saved) != 0) return;
  termios t = saved;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &t) == 0) raw = 1;
}

void LeaveRaw() {
  if (!raw) return;
  tcsetattr(0, TCSANOW, &saved);
  raw = 0;
}

void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction a {};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  sigaction(sig, &a, nullptr);
}

void OnEnding(int sig) {
  LeaveRaw();
  SetHandler(sig, SIG_DFL);
  raise(sig);  // taken as the handler returns: the run ends by it
}

void OnStop(int) {
  LeaveRaw();
  SetHandler(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the run stops here until it is continued
  SetHandler(SIGTSTP, OnStop);
}

void OnContinue(int) {
  if (waiting) EnterRaw();
}

struct Taken {
  int sig;
  void (*handler)(int);
};
const Taken kTaken[] = {
    {SIGTERM, OnEnding},   {SIGHUP, OnEnding}, {SIGQUIT, OnEnding}, {SIGTSTP, OnStop},
    {SIGCONT, OnContinue}, {SIGTTIN, SIG_IGN},  // a read from the background fails instead of stopping the run
};
struct sigaction before[std::size(kTaken)];

bool Ignored(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }
}  // namespace

bool InForeground(int fd) { return isatty(fd) && tcgetpgrp(fd) == getpgrp(); }

void KeyWaitMode(bool on) {
  if (on && !waiting) {
    for (std::size_t i = 0; i < std::size(kTaken); ++i) {
      sigaction(kTaken[i].sig, nullptr, &before[i]);
      if (!Ignored(before[i])) SetHandler(kTaken[i].sig, kTaken[i].handler);  // ignored stays ignored
    }
    waiting = 1;
  }
  if (on) return EnterRaw();
  LeaveRaw();
  if (!waiting) return;
  waiting = 0;
  for (std::size_t i = 0; i < std::size(kTaken); ++i) sigaction(kTaken[i].sig, &before[i], nullptr);
}

}  // namespace dos
