// Temporary directories for tests that use the host's files.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace varno::testing {

// The bytes of a file, or none if it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A fresh temporary directory, removed with its contents at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& name = "varno-test");
  // Named as DOS names it, in upper case (VN and six hex digits): the host
  // layer finds it by that spelling alone, without listing the shared
  // temporary directory, whose entries come and go with other tests.
  struct DosNamed {};
  explicit TempDir(DosNamed);
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Every file below, by its path from here: the bytes of a regular file,
  // "-> target" for a symbolic link. Directories are passed over.
  std::map<std::string, std::string> Files() const;

 private:
  std::filesystem::path path_;
};

// A temporary directory that is the process's working directory while it
// lives: the host layers' current directory is the process's.
class WorkingDir {
 public:
  WorkingDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~WorkingDir() { std::filesystem::current_path(old_); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path old_;
};

}  // namespace varno::testing
