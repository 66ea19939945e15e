#include "dos/posix/posix_terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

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

void OnStop(int sig) {
  LeaveRaw();
  SetHandler(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(sig);  // the run stops here until it is continued
  // A group that no shell could continue (orphaned) is not stopped at all:
  // the wait goes on, and takes its modes back.
  if (waiting) EnterRaw();
  SetHandler(sig, OnStop);
}

void OnContinue(int) {
  if (waiting) EnterRaw();
}

// What the wait does with each signal: a stop gives the terminal back
// until the run is continued, a read from the background fails instead of
// stopping the run, and every signal whose default action ends the process
// (terminates it or dumps its core) gives the terminal back first. Those
// ignored by default and those that cannot be caught are left as they are.
using Handler = void (*)(int);
Handler HandlerFor(int sig) {
  switch (sig) {
    case SIGTSTP:
    case SIGTTOU: return OnStop;
    case SIGCONT: return OnContinue;
    case SIGTTIN: return SIG_IGN;
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGKILL: return nullptr;
    default: return OnEnding;
  }
}
struct sigaction before[NSIG];  // by signal, what it had before the wait
bool taken[NSIG] = {};

bool Ignored(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }
}  // namespace

bool InForeground(int fd) { return isatty(fd) && tcgetpgrp(fd) == getpgrp(); }

void KeyWaitMode(bool on) {
  if (on && !waiting) {
    for (int sig = 1; sig < NSIG; ++sig) {
      Handler handler = HandlerFor(sig);
      // Numbers the C library keeps for itself give no action to read.
      if (!handler || sigaction(sig, nullptr, &before[sig]) != 0 || Ignored(before[sig]))
        continue;  // ignored stays ignored
      SetHandler(sig, handler);
      taken[sig] = true;
    }
    waiting = 1;
  }
  if (on) return EnterRaw();
  LeaveRaw();
  if (!waiting) return;
  waiting = 0;
  for (int sig = 1; sig < NSIG; ++sig)
    if (taken[sig]) {
      sigaction(sig, &before[sig], nullptr);
      taken[sig] = false;
    }
}

}  // namespace dos
