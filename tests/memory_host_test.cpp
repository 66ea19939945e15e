// The shared open, create and delete over the primitives held in memory:
// the conformance suite, every row of it, on a third set of primitives;
// then another program acting between any two host calls of a run.
#include <map>
#include <memory>
#include <random>
#include <set>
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

// Two handles of a run share a file as the locks of a POSIX host let them:
// a compatibility-mode reader with readers, a writer with nobody, a
// deny-none reader with anyone; a handle closed lets go of its lock.
TEST(MemoryHost, HandlesShareByTheirSharingModes) {
  struct Row {
    std::uint8_t held, then;
    Status expected;
  };
  const Row rows[] = {{0x00, 0x00, 0},
                      {0x00, 0x10, kAccessDenied},
                      {0x00, 0x40, 0},
                      {0x01, 0x00, kAccessDenied},
                      {0x01, 0x20, kAccessDenied},
                      {0x01, 0x40, 0},
                      {0x11, 0x40, 0},
                      {0x40, 0x10, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.held) + " then " + std::to_string(r.then));
    MemoryHost host;
    host.PutFile("work/F.TXT", "data");
    std::uint16_t held = 0, h = 0;
    ASSERT_EQ(host.Open("F.TXT", r.held, held), 0);
    EXPECT_EQ(host.Open("F.TXT", r.then, h), r.expected);
    if (r.expected == 0)
      EXPECT_EQ(host.Close(h), 0);
    else
      EXPECT_EQ(host.GetExtendedError(), kSharingViolation);
    EXPECT_EQ(host.Close(held), 0);
    ASSERT_EQ(host.Open("F.TXT", 0x10, h), 0) << "every lock let go";
    EXPECT_EQ(host.Close(h), 0);
  }
}

// Every file of the tree by identity: its bytes.
using Files = std::map<std::uint64_t, std::string>;
void Collect(const MemoryHost::Node& dir, Files& files) {
  for (const auto& [name, node] : dir.entries)
    if (node->directory)
      Collect(*node, files);
    else
      files[node->inode] = node->bytes;
}

// What the other program does, and when: before the host call numbered
// `at` of the run, one of these to the tree. The tree as it left it is
// what every file but the one named must still be.
struct Adversary {
  MemoryHost* host = nullptr;
  int calls = 0, at = -1, action = 0;
  std::set<HostCall> reached;
  Files after;
  // The run's last look at the name, and whether the other program took
  // the file from under the name before it.
  bool looking = true;
  int last_look = -1;
  std::shared_ptr<MemoryHost::Node> work, target;
  bool taken = false;
  // The file's host name, and the spelling of an entry that would answer
  // to its DOS name too.
  std::string leaf, plant;
};
Adversary adversary;

void Meanwhile(HostCall call) {
  Adversary& a = adversary;
  a.reached.insert(call);
  if (a.looking && call == HostCall::Stat) a.last_look = a.calls;
  if (a.calls++ != a.at) return;
  switch (a.action) {
    case 0: a.host->PutFile("work/" + a.leaf, "theirs"); break;  // replaced
    case 1: a.host->Remove("work/" + a.leaf); break;
    case 2:  // the working directory moved, another in its place
      a.host->Rename("work", "moved");
      a.host->PutDirectory("work");
      a.host->PutFile("work/" + a.leaf, "decoy");
      break;
    case 3:  // the file moved away, another under its name
      a.host->Rename("work/" + a.leaf, "work/KEEP.MM");
      a.host->PutFile("work/" + a.leaf, "decoy");
      break;
    case 4: a.host->PutFile("work/" + a.plant, "twin"); break;  // a case form or an alias beside it
    case 5:                                                     // a mode bit changed
      if (auto node = a.host->Lookup("work/" + a.leaf)) node->read_only = true;
      break;
    default: a.host->Rename("work", "moved"); break;
  }
  a.after.clear();
  Collect(*a.host->Lookup(""), a.after);
  auto named = a.work->entries.find(a.leaf);
  a.taken = named == a.work->entries.end() || named->second != a.target;
}

// A run that first read OUT.MM, or a long-named file by its alias (or
// found that alias taken by another entry already), creates, deletes or
// appends to it, then
// reads a file of a directory not held yet, while another program acts
// before any one of its host calls. Only that file (by identity) changes;
// no other file of the tree does, and a file that the run makes is in the
// directory it started in, wherever that directory is now; a file
// taken from under its name before the run last looked at it is not
// written. Every kind of host call is reached.
TEST(MemoryAdversary, OnlyTheEntryNamedAtTheStartIsTouched) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kActions = 7;
  int longest = 0;
  std::set<HostCall> reached;
  for (int round = 0; round < 4000; ++round) {
    MemoryHost host;
    host.PutFile("OUT.MM", "root");
    host.PutFile("work/OUT.MM", "old");
    host.PutFile("work/OTHER.TXT", "other");
    host.PutFile("work/monthly-report.mm", "old");
    host.PutDirectory("work/sub");  // found in another case: listed
    host.PutFile("work/sub/IN.TXT", "in");
    host.PutFile("moved", "x");  // a file that a directory moved there replaces not
    host.Remove("moved");
    Dos& dos = host;
    const bool aliased = random() % 2;
    std::string name = "OUT.MM";
    if (aliased) {
      FindData found;
      ASSERT_EQ(dos.FindFirst("MON*.MM", 0, found), 0);
      name = found.name;
    }
    const std::string leaf = aliased ? "monthly-report.mm" : "OUT.MM";
    const std::shared_ptr<MemoryHost::Node> work = host.Lookup("work"), target = host.Lookup("work/" + leaf);
    // An entry spelled as the alias before the run starts: the name
    // reaches neither, and nothing may change.
    const bool planted = aliased && random() % 4 == 0;
    if (planted) {
      host.PutFile("work/" + name, "twin");
      std::uint16_t probe = 0;
      ASSERT_EQ(dos.Open(name, kAccessRead, probe), kFileNotFound);
    } else {
      ASSERT_EQ(ReadThrough(dos, name), "old");  // the run's first look
    }
    const std::uint64_t allowed = planted ? 0 : target->inode;
    const int op = static_cast<int>(random() % 3);
    adversary = Adversary{};
    adversary.host = &host;
    adversary.at = round == 0 ? -1 : static_cast<int>(random() % (longest + 1));
    adversary.action = static_cast<int>(random() % kActions);
    adversary.work = work;
    adversary.target = target;
    adversary.leaf = leaf;
    adversary.plant = aliased ? name : "out.mm";
    Collect(*host.Lookup(""), adversary.after);
    const Files before = adversary.after;
    host.Meanwhile(Meanwhile);
    std::uint16_t h = 0, done = 0;
    std::uint32_t end = 0;
    if (op == 0 && dos.Create(name, 0, h) == 0) {
      EXPECT_EQ(dos.Write(h, "new", 3, done), 0);
      EXPECT_EQ(dos.Close(h), 0);
    } else if (op == 1) {
      dos.Delete(name);
    } else if (op == 2 && dos.Open(name, kAccessReadWrite, h) == 0) {
      EXPECT_EQ(dos.Seek(h, kSeekFromEnd, 0, end), 0);
      EXPECT_EQ(dos.Write(h, "+", 1, done), 0);
      EXPECT_EQ(dos.Close(h), 0);
    }
    adversary.looking = false;
    if (dos.Open("SUB\\IN.TXT", kAccessRead, h) == 0) {  // a directory not held yet
      EXPECT_EQ(dos.Close(h), 0);
    }
    host.Meanwhile(nullptr);
    longest = std::max(longest, adversary.calls);
    reached.insert(adversary.reached.begin(), adversary.reached.end());
    SCOPED_TRACE("round " + std::to_string(round) + ", " + name + (planted ? " planted" : "") + ", run " +
                 std::to_string(op) + ", action " + std::to_string(adversary.action) + " before call " +
                 std::to_string(adversary.at));
    Files now;
    Collect(*host.Lookup(""), now);
    const Files& expected = adversary.at < adversary.calls ? adversary.after : before;
    for (const auto& [id, bytes] : expected) {
      if (id != allowed) {
        ASSERT_EQ(now.count(id) ? now.at(id) : "(gone)", bytes) << "file " << id;
      }
    }
    for (const auto& [id, bytes] : now) {
      if (!expected.count(id)) {
        auto made = work->entries.find(leaf);
        ASSERT_TRUE(made != work->entries.end() && made->second->inode == id) << "made elsewhere: " << id;
      }
    }
    if (now.count(allowed)) {
      ASSERT_TRUE(now.at(target->inode) == "old" || now.at(target->inode) == (op == 0 ? "new" : "old+"));
    }
    // Taken from under its name before the run's last look: no longer the
    // file named, wherever it went, so not written.
    if ((adversary.taken && adversary.at <= adversary.last_look) || planted) {
      ASSERT_EQ(target->bytes, "old");
    }
  }
  std::string missed;
  for (int c = 0; c < kHostCalls; ++c)
    if (!reached.count(static_cast<HostCall>(c))) missed += " " + std::to_string(c);
  EXPECT_EQ(missed, "");
}

}  // namespace
}  // namespace dos
