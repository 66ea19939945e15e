// A host file system that fails, loaded in front of the C library into the
// binary under test (LD_PRELOAD): writes to the file named by
// VARNO_FAIL_FILE (its last component) take the bytes up to position
// VARNO_FAIL_AFTER, as a file system does before an error, and then fail
// with errno VARNO_FAIL_ERRNO. With VARNO_CONSOLE_TERMINAL set, standard
// output passes for the console's terminal, in the foreground, wherever it
// goes: the program then writes block by block, and its console's bytes can
// still be read from a file. VARNO_GATHERED_MARK names a file that is made
// when a write to that file takes more than a block at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Whether `fd` is the file named by VARNO_FAIL_FILE.
bool IsTheFile(int fd) {
  const char* file = std::getenv("VARNO_FAIL_FILE");
  if (!file) return false;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* last = std::strrchr(target, '/');
  return std::strcmp(last ? last + 1 : target, file) == 0;
}

// How many of `count` bytes the file system takes at `fd`'s position: all
// of them, those before the failing position, or none (-1, errno set).
ssize_t Allowed(int fd, size_t count) {
  if (!IsTheFile(fd)) return static_cast<ssize_t>(count);
  const char* mark = std::getenv("VARNO_GATHERED_MARK");
  if (mark && count > 512) close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  const char* after = std::getenv("VARNO_FAIL_AFTER");
  if (!after) return static_cast<ssize_t>(count);
  const off_t limit = static_cast<off_t>(std::strtoll(after, nullptr, 10));
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at + static_cast<off_t>(count) <= limit) return static_cast<ssize_t>(count);
  if (at < limit) return static_cast<ssize_t>(limit - at);
  const char* error = std::getenv("VARNO_FAIL_ERRNO");
  errno = error ? std::atoi(error) : EIO;
  return -1;
}

bool ConsoleIsTerminal(int fd) { return fd == 1 && std::getenv("VARNO_CONSOLE_TERMINAL") != nullptr; }

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  ssize_t allowed = Allowed(fd, count);
  return allowed < 0 ? -1 : real(fd, buffer, static_cast<size_t>(allowed));
}

ssize_t writev(int fd, const struct iovec* parts, int n) {
  static auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  size_t count = 0;
  for (int i = 0; i < n; ++i) count += parts[i].iov_len;
  ssize_t allowed = Allowed(fd, count);
  if (allowed < 0) return -1;
  if (static_cast<size_t>(allowed) == count) return real(fd, parts, n);
  // Only the parts, and the share of the last, that fit before the failure.
  struct iovec taken[64];
  int k = 0;
  for (size_t left = static_cast<size_t>(allowed); k < n && k < 64 && left > 0; ++k) {
    taken[k] = parts[k];
    if (taken[k].iov_len > left) taken[k].iov_len = left;
    left -= taken[k].iov_len;
  }
  return real(fd, taken, k);
}

int isatty(int fd) {
  static auto real = Next<int (*)(int)>("isatty");
  return ConsoleIsTerminal(fd) ? 1 : real(fd);
}

pid_t tcgetpgrp(int fd) {
  static auto real = Next<pid_t (*)(int)>("tcgetpgrp");
  return ConsoleIsTerminal(fd) ? getpgrp() : real(fd);
}
}
