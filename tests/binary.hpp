// Runs the built varno binary, as a user would, and captures what it does.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/temp_dir.hpp"

namespace varno::testing {

struct BinaryRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error (sanitizers report here)
};

// The binary under test: the build's own, or the one that the environment
// names in VARNO_BINARY_UNDER_TEST, started through VARNO_LAUNCHER when that
// is set (varno.exe through wine).
std::string BinaryUnderTest();
// The same as words of a shell command, the launcher first.
std::string BinaryCommand();

// How the binary is started. A limit of 0 is no limit.
struct RunOptions {
  std::string binary = BinaryUnderTest();
  std::string input;                     // standard input
  long file_size_limit = 0;              // bytes any file may reach (ulimit -f)
  long open_files = 0;                   // descriptors (ulimit -n)
  long address_space = 0;                // bytes of memory (ulimit -v)
  bool as_other_user = false;            // run by root: as the user nobody instead
  bool standard_closed = false;          // standard input and output closed (<&- >&-)
  std::vector<std::string> environment;  // NAME=value, added to the test's own
  std::atomic<int>* started = nullptr;   // set to the run's pid once it is forked
};

// The handle that process `pid` is blocked reading from, or -1 while it is
// not blocked in a read.
int BlockedReading(int pid);

// Runs varno with these arguments in `dir`.
BinaryRun RunVarnoBinary(const std::vector<std::string>& args, const std::filesystem::path& dir,
                         const RunOptions& options = {});

// Whether as_other_user can work here: root may become nobody, anyone else
// runs as itself.
bool CanRunAsOtherUser();
inline constexpr unsigned kNobody = 65534;

// How varno stands to its terminal: as the session's only process (no job
// control), or as a job that a shell started in the foreground or in the
// background. A job can be stopped and continued.
enum class Job { None, Foreground, Background };

// varno on a pseudo-terminal: standard input and output are the terminal
// unless `output_file` is given. The environment's NAME=value settings are
// added to the test's own.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& args, const std::filesystem::path& dir, const std::string& output_file = "",
         Job job = Job::None, const std::string& binary = BinaryUnderTest(),
         const std::vector<std::string>& environment = {});
  ~PtyRun();
  void Signal(int sig) const;  // to the varno process
  bool Stopped() const;        // the varno process is stopped by job control
  // Reads until `text` has been seen or the time is up; true if seen.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit);
  void Send(const std::string& bytes);
  // Reads until varno is blocked reading a key from the terminal, past the
  // pause and its flush, so that a key sent now is the one it reads; false
  // if it ends first or is not there within `limit`.
  bool ReadingAKey(std::chrono::milliseconds limit);
  // True when the process has ended (within `limit`); the status is kept.
  bool Ended(std::chrono::milliseconds limit);
  int status() const { return status_; }
  const std::string& seen() const { return seen_; }
  std::string TerminalModes() const;  // the terminal's settings, as bytes
  // The terminal's settings as the run found them, read before it started.
  const std::string& FirstModes() const { return first_modes_; }

 private:
  // Reads what the terminal has; false once it is closed at its other end.
  bool Pump(std::chrono::milliseconds limit);
  int master_ = -1;
  int pid_ = -1;      // the process waited for: varno, or its shell
  int program_ = -1;  // varno itself
  int status_ = -1;
  std::string seen_;
  std::string first_modes_;
};

}  // namespace varno::testing
