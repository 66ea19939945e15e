// Runs the built varno binary, as a user would, and captures what it does.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/temp_dir.hpp"

namespace varno::testing {

struct BinaryRun {
  int status = -1;     // exit status, or 128 + signal
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error (sanitizers report here)
};

// Runs varno with these arguments in `dir`, standard input from `input`.
// A file_size_limit above 0 caps the files it may write (ulimit -f).
BinaryRun RunVarnoBinary(const std::vector<std::string>& args, const std::filesystem::path& dir,
                         const std::string& input = "", long file_size_limit = 0);

// varno on a pseudo-terminal: standard input and output are the terminal
// unless `output_file` is given.
class PtyRun {
 public:
  PtyRun(const std::vector<std::string>& args, const std::filesystem::path& dir,
         const std::string& output_file = "");
  ~PtyRun();
  // Reads until `text` has been seen or the time is up; true if seen.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit);
  void Send(const std::string& bytes);
  // True when the process has ended (within `limit`); the status is kept.
  bool Ended(std::chrono::milliseconds limit);
  int status() const { return status_; }
  const std::string& seen() const { return seen_; }
  std::string TerminalModes() const;  // the terminal's settings, as bytes

 private:
  void Pump(std::chrono::milliseconds limit);
  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  std::string seen_;
};

}  // namespace varno::testing
