/*
 * Makes directories with random names under the host's temporary directory, reads and writes files
 * in them as raw bytes, and removes them in the destructor.
 */
#include "tests/temp_dir.hpp"

#include <fstream>
#include <random>
#include <sstream>

namespace varno::testing {

TempDir::TempDir(const std::string& name) {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::TempDir(DosNamed) {
  std::random_device rd;
  const char* digits = "0123456789ABCDEF";
  // create_directory returns false for a name already there, so another is drawn.
  do {
    std::string name = "VN";
    // Takes four bits at a time, lowest first: 0x2F gives VNF20000.
    for (unsigned bits = rd(), i = 0; i < 6; ++i, bits >>= 4) name.push_back(digits[bits & 15]);
    path_ = std::filesystem::temp_directory_path() / name;
  } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir() {
  std::error_code ec;
  // Permissions come first: an entry left without the owner's rights could stop remove_all.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  // An empty or unopened file inserts nothing, and str() is then empty.
  s << f.rdbuf();
  return s.str();
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(path_ / name); }

bool TempDir::Has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::map<std::string, std::string> TempDir::Files() const {
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(path_)) {
    std::string name = e.path().lexically_relative(path_).string();
    // Links are asked about first, since is_regular_file follows them and would report the
    // target's bytes.
    if (e.is_symlink())
      files[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      files[name] = Read(name);
  }
  return files;
}

}  // namespace varno::testing
