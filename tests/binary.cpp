#include "tests/binary.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace varno::testing {

namespace {
const char* Launcher() {
  const char* launcher = std::getenv("VARNO_LAUNCHER");
  return launcher && *launcher ? launcher : nullptr;
}
}  // namespace

std::string BinaryUnderTest() {
  const char* other = std::getenv("VARNO_BINARY_UNDER_TEST");
  return other && *other ? other : VARNO_BINARY;
}

std::string BinaryCommand() {
  std::string command = "'" + BinaryUnderTest() + "'";
  if (const char* launcher = Launcher()) command = "'" + std::string(launcher) + "' " + command;
  return command;
}

namespace {
std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& store,
                        const std::string& binary = BinaryUnderTest()) {
  store.assign(1, binary);
  // The launcher starts the build under test; this build's own binaries start as they are.
  if (const char* launcher = Launcher(); launcher && binary == BinaryUnderTest()) store.insert(store.begin(), launcher);
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

int Decode(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

BinaryRun RunVarnoBinary(const std::vector<std::string>& args, const std::filesystem::path& dir,
                         const RunOptions& options) {
  std::string in_path = (dir / ".stdin").string(), out_path = (dir / ".stdout").string(),
              err_path = (dir / ".stderr").string();
  { std::ofstream(in_path, std::ios::binary) << options.input; }
  std::vector<std::string> store;
  std::vector<char*> argv = Argv(args, store, options.binary);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close_range(3, ~0U, 0);  // the program starts with the standard handles alone, as from a shell
    if (options.standard_closed) {
      close(0);
      close(1);
    }
    setsid();  // no controlling terminal: CON is not there
    auto limit = [](int resource, long value) {
      rlimit l{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (value > 0) setrlimit(resource, &l);
    };
    for (const std::string& setting : options.environment) putenv(strdup(setting.c_str()));
    limit(RLIMIT_FSIZE, options.file_size_limit);
    limit(RLIMIT_NOFILE, options.open_files);
    limit(RLIMIT_AS, options.address_space);
    if (options.as_other_user && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (options.started) *options.started = pid;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  BinaryRun run;
  run.status = Decode(wstatus);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return run;
}

bool CanRunAsOtherUser() {
  if (geteuid() != 0) return true;
  pid_t pid = fork();
  if (pid == 0) _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

namespace {
// The forked side of a job: a minimal shell that starts varno in a process
// group of its own, hands it the terminal if it runs in the foreground,
// tells the test its pid, and ends as varno ends. A stop is left alone.
[[noreturn]] void RunAsShell(char** argv, bool foreground, int report) {
  signal(SIGTTOU, SIG_IGN);  // a shell may hand the terminal over from any group
  pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    execv(argv[0], argv);
    _exit(127);
  }
  setpgid(job, job);
  if (foreground) tcsetpgrp(0, job);
  if (write(report, &job, sizeof job) != sizeof job) _exit(126);
  close(report);
  int wstatus = 0;
  while (waitpid(job, &wstatus, WUNTRACED) == job && WIFSTOPPED(wstatus)) {}
  _exit(Decode(wstatus));
}
}  // namespace

PtyRun::PtyRun(const std::vector<std::string>& args, const std::filesystem::path& dir, const std::string& output_file,
               Job job, const std::string& binary, const std::vector<std::string>& environment) {
  std::vector<std::string> store;
  std::vector<char*> argv = Argv(args, store, binary);
  int report[2];
  if (pipe(report) != 0) throw std::runtime_error("pipe failed");
  // The terminal's modes are read before the run can start: a run quick to
  // reach its key wait has changed them by the time the constructor returns.
  int terminal = -1;
  if (openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  first_modes_ = TerminalModes();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(master_);
    if (login_tty(terminal) != 0) _exit(127);
    close(report[0]);
    for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!output_file.empty()) {
      int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    }
    if (job != Job::None) RunAsShell(argv.data(), job == Job::Foreground, report[1]);
    close(report[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(terminal);
  close(report[1]);
  program_ = pid_;
  if (job != Job::None && read(report[0], &program_, sizeof program_) != sizeof program_)
    throw std::runtime_error("the job did not start");
  close(report[0]);
}

PtyRun::~PtyRun() {
  if (status_ < 0 && pid_ > 0) {
    kill(program_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyRun::Signal(int sig) const { kill(program_, sig); }

bool PtyRun::Stopped() const {
  std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t end = line.rfind(')');  // the state follows the command's name
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

bool PtyRun::Pump(std::chrono::milliseconds limit) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return true;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) seen_.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);  // otherwise every end of the terminal is closed
}

bool PtyRun::WaitFor(const std::string& text, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (seen_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump(std::chrono::milliseconds(20));
  }
  return true;
}

int BlockedReading(int pid) {
  // The kernel shows the call that a blocked process is in: its number,
  // then its arguments; a process that runs shows "running".
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string handle;
  if (!(call >> number >> handle) || number != SYS_read) return -1;
  return static_cast<int>(std::stol(handle, nullptr, 16));
}

bool PtyRun::ReadingAKey(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (BlockedReading(program_) != 0) {  // the key is read from standard input
    int wstatus = 0;
    if (status_ < 0 && waitpid(pid_, &wstatus, WNOHANG) == pid_) status_ = Decode(wstatus);
    if (status_ >= 0 || std::chrono::steady_clock::now() > end) return false;  // it ended without reading
    Pump(std::chrono::milliseconds(20));
  }
  return true;
}

void PtyRun::Send(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) < 0) throw std::runtime_error("pty write failed");
}

bool PtyRun::Ended(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (status_ < 0) {
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      status_ = Decode(wstatus);
      break;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    Pump(std::chrono::milliseconds(20));
  }
  // What the run wrote reaches this side a little later, however loaded the
  // machine: read it all, up to the hang-up.
  auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Pump(std::chrono::milliseconds(100)) && std::chrono::steady_clock::now() < drained) {}
  return true;
}

std::string PtyRun::TerminalModes() const {
  termios t{};
  tcgetattr(master_, &t);
  return std::string(reinterpret_cast<const char*>(&t), sizeof t);
}

}  // namespace varno::testing
