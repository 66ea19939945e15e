// The shared open, create and delete over the primitives held in memory:
// the conformance suite, every row of it, on a third set of primitives.
#include <memory>
#include <string>

#include "tests/dos_conformance.hpp"
#include "tests/doubles/memory_host.hpp"

namespace dos {
namespace {

class InMemory final : public Implementation {
 public:
  Dos& dos() override { return host_; }
  void MakeReadOnly(const std::string& name) override { host_.Lookup("work/" + name)->read_only = true; }
  void MakeDirectory(const std::string& name) override { host_.PutDirectory("work/" + name); }
  bool ReplaceBehind(const std::string& name, const std::string& bytes) override {
    host_.PutFile("work/" + name, bytes);
    return true;
  }
  bool FailListings() override {
    host_.FailListings();
    return true;
  }

 private:
  MemoryHost host_;
};

const Maker kInMemory{"InMemory", [] { return std::unique_ptr<Implementation>(new InMemory); }};
const auto kName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(InMemory, Conformance, ::testing::Values(kInMemory), kName);
INSTANTIATE_TEST_SUITE_P(InMemory, ConformanceReplaced, ::testing::Values(kInMemory), kName);
INSTANTIATE_TEST_SUITE_P(InMemory, ConformanceUnlisted, ::testing::Values(kInMemory), kName);

}  // namespace
}  // namespace dos
