// The conformance suite that every implementation of the DOS services
// passes: its fixture, and what it needs of an implementation. Each
// implementation instantiates the suite with a Maker of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "dos/dos.hpp"

namespace dos {

// The whole of a file, read through a DOS 512 bytes at a time.
inline std::string ReadThrough(Dos& dos, const std::string& name) {
  std::uint16_t h = 0, got = 0;
  EXPECT_EQ(dos.Open(name, 0, h), 0) << name;
  std::string all;
  char buffer[512];
  do {
    EXPECT_EQ(dos.Read(h, buffer, 512, got), 0);
    EXPECT_LE(got, 512);
    all.append(buffer, got);
  } while (got > 0);
  EXPECT_EQ(dos.Close(h), 0);
  return all;
}

// An implementation under the conformance suite, and what the suite needs
// of it besides the DOS calls: entries that the calls cannot make.
class Implementation {
 public:
  virtual ~Implementation() = default;
  virtual Dos& dos() = 0;
  // In the current directory.
  virtual void MakeReadOnly(const std::string& name) = 0;
  virtual void MakeDirectory(const std::string& name) = 0;
  // What a host layer meets from outside, where the implementation can
  // make it happen (else false): another program replacing a file, in the
  // current directory, with another file of these bytes; and directories
  // that cannot be listed from now on, for want of descriptors. The rows
  // that need them are suites of their own (below), which only the
  // implementations that can instantiate.
  virtual bool ReplaceBehind(const std::string&, const std::string&) { return false; }
  virtual bool FailListings() { return false; }
};

struct Maker {
  const char* name;
  std::unique_ptr<Implementation> (*make)();
};
// A test's parameter shows as the implementation's name, not as its bytes.
inline void PrintTo(const Maker& maker, std::ostream* out) { *out << maker.name; }

class Conformance : public ::testing::TestWithParam<Maker> {
 protected:
  void SetUp() override {
    impl_ = GetParam().make();
    dos_ = &impl_->dos();
  }
  void TearDown() override { impl_.reset(); }

  std::uint16_t MakeFile(const std::string& name, const std::string& bytes) {
    std::uint16_t h = 0, done = 0;
    EXPECT_EQ(dos_->Create(name, 0, h), 0);
    EXPECT_EQ(dos_->Write(h, bytes.data(), static_cast<std::uint16_t>(bytes.size()), done), 0);
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(dos_->Close(h), 0);
    return h;
  }
  std::string ReadBack(const std::string& name) { return ReadThrough(*dos_, name); }
  std::string Here() {
    std::string path;
    dos_->GetCurrentDirectory(0, path);
    return std::string{static_cast<char>('A' + dos_->CurrentDrive()), ':', '\\'} + path;
  }

  std::unique_ptr<Implementation> impl_;
  Dos* dos_ = nullptr;
};

// The rows of files replaced behind the run (ReplaceBehind) and of
// directories that cannot be listed (FailListings).
class ConformanceReplaced : public Conformance {};
class ConformanceUnlisted : public Conformance {};

}  // namespace dos
