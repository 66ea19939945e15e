// The host layer on Windows, under the conformance suite.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dos/win32/win32_dos.hpp"
#include "tests/dos_conformance.hpp"
#include "tests/temp_dir.hpp"

namespace dos {
namespace {

class Windows final : public Implementation {
 public:
  Dos& dos() override { return dos_; }
  void MakeReadOnly(const std::string& name) override { SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY); }
  void MakeDirectory(const std::string& name) override { std::filesystem::create_directory(name); }
  ~Windows() override {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.dir().path()))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the directory can go
  }

 private:
  static char** Argv() {
    static char name[] = "varno";
    static char* argv[] = {name, nullptr};
    return argv;
  }
  varno::testing::WorkingDir dir_;  // first: the layer starts inside it
  Win32Dos dos_{1, Argv()};
};

INSTANTIATE_TEST_SUITE_P(Windows, Conformance,
                         ::testing::Values(Maker{"Windows",
                                                 [] { return std::unique_ptr<Implementation>(new Windows); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dos
