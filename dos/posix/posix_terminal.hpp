// The terminal during the key wait on a POSIX host.
//
// While the wait holds the keyboard, keys come one at a time without echo
// and raise no signal. The terminal's own modes are given back when the
// wait ends, and also before the run ends by any signal whose default
// action ends a process (SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, the
// real-time signals and the rest of that kind) or stops by SIGTSTP or
// SIGTTOU; after SIGCONT the wait's modes come back if the run is in the
// foreground again, and at once when the stop did not stop the run (its
// group orphaned).
#pragma once

namespace dos {

// True when `fd` is a terminal and this process is in its foreground group:
// only then is the terminal this run's console.
bool InForeground(int fd);

// Enters (true) or leaves (false) the key wait's modes on standard input.
// Entering does nothing unless standard input is the terminal and the run
// is in its foreground.
void KeyWaitMode(bool on);

}  // namespace dos
