// VARNO.EXE's heap, built for the host in its own names, against a model of
// its rules: first fit in address order, free neighbours joined, no free
// block at the top, exact blocks, bytes kept by realloc, null and no change
// where a request cannot be met. The heap takes offsets of the data segment
// for addresses, so its 64 KiB are mapped at the host's lowest addresses,
// where the build places dos16_heap_start as the DOS link does; each run of
// operations has a process of its own, and so a fresh heap.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dos/text_heap.hpp"

extern "C" {
extern char dos16_heap_start[];
void* dos16_malloc(std::size_t n);
void* dos16_realloc(void* p, std::size_t n);
void dos16_free(void* p);
}

namespace {
constexpr std::uint32_t kEnd = 0x10000;    // the data segment's end
constexpr std::uint32_t kMapped = 0x1000;  // the lowest page a host maps
// Texts' owners stand here, below the heap, where a 16-bit owner word can
// name them (on DOS, the statics and the stack); the rest below the heap
// is never written.
constexpr std::uint32_t kOwners = kMapped, kOwnersEnd = 0x1300;
constexpr unsigned char kUntouched = 0xA5;

std::uint32_t Start() { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(dos16_heap_start)); }

// The rules, on offsets: blocks tile the heap from its start to the top.
class Model {
 public:
  // A block's size, its 2 bytes of size included, for n bytes; 0 where the
  // heap cannot hold one so large. A free block needs 4 bytes.
  static std::uint32_t Need(std::size_t n) {
    if (n > kEnd - 4) return 0;
    return n == 0 ? 4 : static_cast<std::uint32_t>(((n + 1) & ~std::size_t{1}) + 2);
  }

  std::uint32_t Malloc(std::size_t n) {
    std::uint32_t need = Need(n);
    if (need == 0) return 0;
    for (auto& [at, block] : blocks_)
      if (block.kind == kFree && block.size >= need) {
        if (block.size > need) blocks_[at + need] = {block.size - need, block.size - need >= 4 ? kFree : kGap};
        blocks_[at] = {need, kUsed};
        return at + 2;
      }
    if (top_ + need > kEnd) return 0;
    blocks_[top_] = {need, kUsed};
    top_ += need;
    return top_ - need + 2;
  }

  // A block takes the gap after it. The last block: the top comes down to
  // it, and to a free block below it. Another joins the free blocks on
  // either side, and the gap between it and a free block before it.
  void Free(std::uint32_t p) {
    auto it = blocks_.find(p - 2);
    TakeGapAfter(it);
    if (it->first + it->second.size == top_) {
      top_ = it->first;
      it = blocks_.erase(it);
      if (it != blocks_.begin() && std::prev(it)->second.kind == kFree) {
        top_ = std::prev(it)->first;
        blocks_.erase(std::prev(it));
      }
      return;
    }
    it->second.kind = kFree;
    auto next = std::next(it);
    if (next != blocks_.end() && next->second.kind == kFree) {
      it->second.size += next->second.size;
      blocks_.erase(next);
    }
    if (it != blocks_.begin()) {
      auto before = std::prev(it);
      if (before->second.kind == kGap && before != blocks_.begin() && std::prev(before)->second.kind == kFree) {
        std::prev(before)->second.size += before->second.size;
        blocks_.erase(before);
        before = std::prev(it);
      }
      if (before->second.kind == kFree) {
        before->second.size += it->second.size;
        blocks_.erase(it);
      }
    }
  }

  // The new offset of the bytes, or 0 with nothing changed.
  std::uint32_t Realloc(std::uint32_t p, std::size_t n) {
    if (p == 0) return Malloc(n);
    std::uint32_t need = Need(n);
    if (need == 0) return 0;
    std::uint32_t at = p - 2;
    Block& block = blocks_[at];
    if (at + block.size == top_ && at + need <= kEnd) {  // the last block: exact, in place
      block.size = need;
      top_ = at + need;
      return p;
    }
    TakeGapAfter(blocks_.find(at));
    auto next = blocks_.find(at + block.size);
    if (need > block.size && next != blocks_.end() && next->second.kind == kFree &&
        block.size + next->second.size >= need) {
      block.size += next->second.size;
      blocks_.erase(next);
    }
    if (need <= block.size) {
      if (block.size - need >= 4) {
        blocks_[at + need] = {block.size - need, kUsed};
        block.size = need;
        Free(at + need + 2);
      } else if (block.size > need) {
        blocks_[at + need] = {block.size - need, kGap};
        block.size = need;
      }
      return p;
    }
    std::uint32_t moved = Malloc(n);
    if (moved != 0) Free(p);
    return moved;
  }

  std::uint32_t Top() const { return top_; }
  std::uint32_t SizeAt(std::uint32_t p) const { return blocks_.at(p - 2).size; }

  // What the heap's memory must hold: each block's size, and in a free block
  // the next free one's offset (0 after the last).
  std::string Differences() const {
    std::ostringstream out;
    std::uint32_t at = Start();
    const std::pair<const std::uint32_t, Block>* free_before = nullptr;
    for (const auto& entry : blocks_) {
      if (entry.first != at) out << "the blocks do not tile the heap at " << at << "; ";
      at = entry.first + entry.second.size;
      if (Word(entry.first) != entry.second.size)
        out << "block " << entry.first << " has size " << Word(entry.first) << ", not " << entry.second.size << "; ";
      if (entry.second.kind != kFree) continue;
      if (free_before && Word(free_before->first + 2) != entry.first)
        out << "free block " << free_before->first << " links " << Word(free_before->first + 2) << ", not "
            << entry.first << "; ";
      free_before = &entry;
    }
    if (at != top_) out << "the blocks end at " << at << ", the top is " << top_ << "; ";
    if (free_before && Word(free_before->first + 2) != 0)
      out << "the last free block links " << Word(free_before->first + 2) << "; ";
    return out.str();
  }

 private:
  // A block is exactly its size: 2 bytes that a block does not take are a
  // gap (its size 2), which the block before it takes back when it is
  // resized in place or given back, as does a free block before it.
  enum Kind { kUsed, kFree, kGap };
  struct Block {
    std::uint32_t size;
    Kind kind;
  };
  void TakeGapAfter(std::map<std::uint32_t, Block>::iterator it) {
    auto next = std::next(it);
    if (next != blocks_.end() && next->second.kind == kGap) {
      it->second.size += next->second.size;
      blocks_.erase(next);
    }
  }
  static std::uint16_t Word(std::uint32_t at) { return *reinterpret_cast<std::uint16_t*>(std::uintptr_t{at}); }

  std::map<std::uint32_t, Block> blocks_;
  std::uint32_t top_ = Start();
};

// An operation on the handle of a block: the handle's block is taken
// (malloc, or realloc of no block), resized, or given back; where the
// handle holds no block (its malloc failed, or it was freed) the operation
// is skipped, so that any part of a run is a run.
struct Op {
  enum Kind { kMalloc, kRealloc, kFree } kind;
  unsigned handle;
  std::size_t n;
};

std::string Describe(const std::vector<Op>& ops) {
  std::ostringstream out;
  for (const Op& op : ops) {
    if (op.kind == Op::kMalloc) out << "p" << op.handle << " = malloc(" << op.n << "); ";
    if (op.kind == Op::kRealloc) out << "p" << op.handle << " = realloc(p" << op.handle << ", " << op.n << "); ";
    if (op.kind == Op::kFree) out << "free(p" << op.handle << "); ";
  }
  return out.str();
}

unsigned char Fill(unsigned handle, std::size_t i) { return static_cast<unsigned char>(handle * 131 + i * 7 + 1); }

struct Held {
  std::uint32_t p;  // 0: no block
  std::size_t n;
};

// Runs ops on the heap and the model side by side; the first difference,
// or "".
std::string RunOps(const std::vector<Op>& ops) {
  Model model;
  std::map<unsigned, Held> held;
  auto bytes_kept = [&](unsigned handle, std::size_t upto) -> std::string {
    const Held& h = held[handle];
    auto* bytes = reinterpret_cast<unsigned char*>(std::uintptr_t{h.p});
    for (std::size_t i = 0; i < upto && i < h.n; ++i)
      if (bytes[i] != Fill(handle, i))
        return "byte " + std::to_string(i) + " of p" + std::to_string(handle) + " lost; ";
    return "";
  };
  for (std::size_t step = 0; step < ops.size(); ++step) {
    const Op& op = ops[step];
    Held& h = held[op.handle];
    if ((op.kind == Op::kMalloc) != (h.p == 0)) continue;
    std::uint32_t expected = 0, got = 0;
    if (op.kind == Op::kMalloc) {
      expected = model.Malloc(op.n);
      got = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(dos16_malloc(op.n)));
    } else if (op.kind == Op::kRealloc) {
      expected = model.Realloc(h.p, op.n);
      got = static_cast<std::uint32_t>(
          reinterpret_cast<std::uintptr_t>(dos16_realloc(reinterpret_cast<void*>(std::uintptr_t{h.p}), op.n)));
    } else {
      model.Free(h.p);
      dos16_free(reinterpret_cast<void*>(std::uintptr_t{h.p}));
    }
    std::string fault;
    if (got != expected) fault += "returned " + std::to_string(got) + ", not " + std::to_string(expected) + "; ";
    if (op.kind == Op::kRealloc && got == 0) fault += bytes_kept(op.handle, h.n);
    if (op.kind == Op::kFree) {
      h.p = 0;
    } else if (got != 0 && got == expected) {
      std::size_t filled = 0;  // a block resized in place is checked with the others, below
      if (op.kind == Op::kRealloc) {
        if (got != h.p) {
          h.p = got;
          fault += bytes_kept(op.handle, op.n);
        }
        filled = std::min(h.n, op.n);
      }
      h = {got, op.n};
      auto* bytes = reinterpret_cast<unsigned char*>(std::uintptr_t{got});
      for (std::size_t i = filled; i < op.n; ++i) bytes[i] = Fill(op.handle, i);
    }
    if (fault.empty() && (step % 8 == 0 || step + 1 == ops.size())) fault = model.Differences();
    if (fault.empty() && (step % 64 == 0 || step + 1 == ops.size())) {
      for (auto& [handle, other] : held)
        if (other.p != 0) fault += bytes_kept(handle, other.n);
      for (std::uint32_t i = kOwnersEnd; i < Start(); ++i)
        if (reinterpret_cast<unsigned char*>(std::uintptr_t{i})[0] != kUntouched) {
          fault += "byte " + std::to_string(i) + " below the heap written; ";
          break;
        }
    }
    if (!fault.empty()) return "after step " + std::to_string(step) + ": " + fault;
  }
  return "";
}

// The run in a process of its own: its failure, or "".
template <class Ops>
std::string RunApart(const Ops& ops, std::string (*run)(const Ops&)) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string fault = run(ops);
    if (write(pipe_ends[1], fault.data(), fault.size()) < 0) _exit(2);
    _exit(fault.empty() ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string fault;
  char buffer[512];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) fault.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && fault.empty())) return "failed";
  return fault;
}
std::string RunApart(const std::vector<Op>& ops) { return RunApart(ops, RunOps); }

// A failing run made as short as it goes on failing: parts of it left out,
// halves first, until no single operation can go.
template <class Ops>
Ops Shortest(Ops ops, std::string (*run)(const Ops&)) {
  for (std::size_t chunk = std::max<std::size_t>(1, ops.size() / 2);; chunk = std::max<std::size_t>(1, chunk / 2)) {
    bool shorter = false;
    for (std::size_t from = 0; from < ops.size();) {
      Ops fewer(ops.begin(), ops.begin() + from);
      fewer.insert(fewer.end(), ops.begin() + std::min(ops.size(), from + chunk), ops.end());
      if (!RunApart(fewer, run).empty()) {
        ops = fewer;
        shorter = true;
      } else {
        from += chunk;
      }
    }
    if (chunk == 1 && !shorter) return ops;
  }
}

// The heap's lowest 60 KiB of addresses, below it a page the heap must not
// write, above it nothing mapped.
bool MapTheSegment() {
  void* low = mmap(reinterpret_cast<void*>(std::uintptr_t{kMapped}), kEnd - kMapped, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (low != reinterpret_cast<void*>(std::uintptr_t{kMapped})) return false;
  for (std::uint32_t i = kMapped; i < Start(); ++i) static_cast<unsigned char*>(low)[i - kMapped] = kUntouched;
  return true;
}

class Heap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mapped_ = MapTheSegment(); }
  void SetUp() override {
    if (!mapped_) GTEST_SKIP() << "the host maps nothing below 64 KiB (vm.mmap_min_addr)";
  }
  static void Check(const std::vector<Op>& ops) {
    std::string fault = RunApart(ops);
    if (fault.empty()) return;
    std::vector<Op> shortest = Shortest(ops, RunOps);
    ADD_FAILURE() << fault << "\nshortest: " << Describe(shortest) << "\n  " << RunApart(shortest);
  }
  static bool mapped_;
};
bool Heap::mapped_ = false;

constexpr std::uint32_t kLargest = kEnd - 4;  // the most bytes a block can hold

TEST_F(Heap, ListedRuns) {
  using O = Op;
  const std::vector<std::vector<Op>> runs = {
      // first fit, the rest of the block left free, and 2 bytes too few
      // for a free block left as a gap, which the block before takes back
      {{O::kMalloc, 0, 10},
       {O::kMalloc, 1, 1},
       {O::kMalloc, 2, 30},
       {O::kMalloc, 3, 1},
       {O::kFree, 0, 0},
       {O::kFree, 2, 0},
       {O::kMalloc, 4, 6},
       {O::kMalloc, 5, 1},
       {O::kMalloc, 6, 28},
       {O::kMalloc, 7, 2}},
      // the last block to 0 bytes, and grown and shrunk in place
      {{O::kMalloc, 0, 3}, {O::kRealloc, 0, 0}, {O::kMalloc, 1, 1}},
      {{O::kMalloc, 0, 1}, {O::kMalloc, 1, 100}, {O::kRealloc, 1, 0}, {O::kRealloc, 1, 9}, {O::kRealloc, 1, 2}},
      // the whole heap, one byte more, and the heap's largest block
      {{O::kMalloc, 0, kEnd - Start() - 2},
       {O::kMalloc, 1, 0},
       {O::kFree, 0, 0},
       {O::kMalloc, 2, kEnd - Start() - 1},
       {O::kMalloc, 3, kLargest},
       {O::kMalloc, 4, kLargest + 1},
       {O::kMalloc, 5, SIZE_MAX}},
      // a block grown into the free one after it, or moved below
      {{O::kMalloc, 0, 8},
       {O::kMalloc, 1, 8},
       {O::kMalloc, 2, 8},
       {O::kFree, 1, 0},
       {O::kRealloc, 0, 18},
       {O::kRealloc, 0, 19},
       {O::kMalloc, 3, 1},
       {O::kFree, 2, 0}},
      // the last block that cannot grow where it is moved to a free block below
      {{O::kMalloc, 0, 4000},
       {O::kMalloc, 1, 2},
       {O::kMalloc, 2, 30000},
       {O::kFree, 0, 0},
       {O::kRealloc, 2, kEnd - Start() - 4000},
       {O::kRealloc, 1, 3000},
       {O::kRealloc, 1, 50000}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(Describe(run));
    Check(run);
  }
}

// Runs of each kind the string space sees: many small texts, the record's
// text grown and trimmed at the top while small ones come and go below,
// sizes up to the heap's and past what is left, blocks given back in every
// order.
std::vector<Op> Generate(std::mt19937& random) {
  std::vector<Op> ops;
  Model model;
  std::map<unsigned, std::uint32_t> live;  // handle: its bytes' offset
  unsigned next_handle = 0;
  auto pick = [&](std::uint32_t bound) { return std::uniform_int_distribution<std::uint32_t>(0, bound)(random); };
  auto size = [&](std::uint32_t at) -> std::size_t {
    switch (pick(9)) {
      case 0: return 0;
      case 1:
      case 2:
      case 3: return pick(12);
      case 4: return pick(200);
      case 5: return pick(3000);
      case 6: return pick(kEnd + 8);
      case 7:  // about what a block at `at` can hold
        return std::max<std::int64_t>(0, std::int64_t{kEnd} - at - 6 + pick(8));
      case 8: return kLargest + pick(8) - 3;
      default: return pick(1) ? SIZE_MAX : 0xFFFFFFFFu;
    }
  };
  auto record = [&](Op op) {
    ops.push_back(op);
    std::uint32_t& p = live[op.handle];
    if (op.kind == Op::kMalloc) p = model.Malloc(op.n);
    if (op.kind == Op::kRealloc) {
      if (std::uint32_t q = model.Realloc(p, op.n)) p = q;
    }
    if (op.kind == Op::kFree) {
      model.Free(p);
      p = 0;
    }
    if (p == 0) live.erase(op.handle);
  };
  auto any_live = [&]() {
    auto it = live.begin();
    std::advance(it, pick(static_cast<std::uint32_t>(live.size() - 1)));
    return it->first;
  };
  auto last_live = [&]() {
    unsigned last = live.begin()->first;
    for (auto& [handle, p] : live)
      if (p > live[last]) last = handle;
    return last;
  };
  const unsigned kind = pick(3);
  const std::size_t length = 200 + pick(1800);
  while (ops.size() < length) {
    std::uint32_t roll = pick(99);
    if (kind == 1 && roll < 50) roll = 0;    // many small blocks
    if (kind == 2 && roll >= 50) roll = 95;  // the last block grown and shrunk
    if (live.empty() || roll < 35) {
      std::size_t n = kind == 1 ? pick(8) : size(model.Top());
      record({Op::kMalloc, next_handle++, n});
    } else if (roll < 60) {
      record({Op::kFree, any_live(), 0});
    } else if (roll < 85) {
      unsigned handle = any_live();
      record({Op::kRealloc, handle, size(live[handle] - 2)});
    } else {
      unsigned handle = last_live();
      std::uint32_t at = live[handle] - 2;
      std::size_t n = model.SizeAt(live[handle]) - 2;
      n = pick(3) == 0 ? size(at) : n + pick(40) - std::min<std::size_t>(n, 20);
      record({Op::kRealloc, handle, n});
    }
  }
  // and the rest given back in address order, the reverse of it, or at random
  std::vector<unsigned> rest;
  for (auto& [handle, p] : live) rest.push_back(handle);
  std::sort(rest.begin(), rest.end(), [&](unsigned a, unsigned b) { return live[a] < live[b]; });
  if (pick(2) == 0) std::reverse(rest.begin(), rest.end());
  if (pick(2) == 0) std::shuffle(rest.begin(), rest.end(), random);
  for (unsigned handle : rest) ops.push_back({Op::kFree, handle, 0});
  ops.push_back({Op::kMalloc, next_handle, kEnd - Start() - 2});  // all of it back
  return ops;
}

TEST_F(Heap, FollowsItsRulesOnGeneratedRuns) {
  const char* given = std::getenv("VARNO_HEAP_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << " (VARNO_HEAP_SEED repeats it)");
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    Check(Generate(random));
    if (::testing::Test::HasFailure()) return;
  }
}

// Texts' blocks, which the heap moves to gather its free space: against the
// string space's count (a text of n bytes takes n rounded up to even plus
// 2, as does any other block), a request that the count allows never
// fails, however the free space lies. Each text's bytes, its owner's
// address of them and a view carried across each request stay right.
struct TextOp {
  enum Kind { kMake, kResize, kRelease, kOther } kind;  // kOther: a block that stays (a channel's)
  unsigned handle;
  std::size_t n;
  std::size_t view_from = 0, view_length = 0;  // a view of another text's bytes, carried across the request
};

std::string DescribeTexts(const std::vector<TextOp>& ops) {
  std::ostringstream out;
  for (const TextOp& op : ops) {
    if (op.kind == TextOp::kMake) out << "t" << op.handle << " = make(" << op.n << "); ";
    if (op.kind == TextOp::kResize) out << "t" << op.handle << " = resize(" << op.n << "); ";
    if (op.kind == TextOp::kRelease) out << "release(t" << op.handle << "); ";
    if (op.kind == TextOp::kOther) out << "malloc(" << op.n << "); ";
  }
  return out.str();
}

constexpr std::uint32_t kSpace = kEnd - 0x1416;  // the string space: the link's heap start
constexpr unsigned kMostTexts = (kOwnersEnd - kOwners) / sizeof(dos::TextOwner);

std::string RunTexts(const std::vector<TextOp>& ops) {
  auto* owners = reinterpret_cast<dos::TextOwner*>(std::uintptr_t{kOwners});
  std::map<unsigned, std::size_t> live;  // handle: its bytes
  std::uint32_t count = 0;
  auto intact = [&](unsigned handle) -> std::string {
    const dos::TextOwner& o = owners[handle];
    for (std::size_t i = 0; i < live[handle]; ++i)
      if (static_cast<unsigned char>(o.data[i]) != Fill(handle, i))
        return "byte " + std::to_string(i) + " of t" + std::to_string(handle) + " lost; ";
    return "";
  };
  for (std::size_t step = 0; step < ops.size(); ++step) {
    const TextOp& op = ops[step];
    std::string fault;
    if (op.kind == TextOp::kOther) {
      if (count + Model::Need(op.n) > kSpace) continue;
      if (dos16_malloc(op.n) == nullptr) fault += "malloc(" + std::to_string(op.n) + ") failed within the count; ";
      count += Model::Need(op.n);
    } else if (op.kind == TextOp::kRelease) {
      if (!live.count(op.handle)) continue;
      dos::ReleaseText(owners[op.handle]);
      count -= Model::Need(live[op.handle]);
      live.erase(op.handle);
    } else {
      bool made = op.kind == TextOp::kMake;
      if (made == (live.count(op.handle) != 0)) continue;
      dos::TextOwner& o = owners[op.handle];
      if (made) o = {nullptr, 0, 0};
      // the view: of the first other text, if any
      dos::CarriedViews carried;
      std::string_view view;
      unsigned viewed = 0;
      for (auto& [handle, n] : live)
        if (handle != op.handle && n > 0) {
          viewed = handle;
          std::size_t from = op.view_from % n;
          view = std::string_view(owners[handle].data + from, std::min(op.view_length, n - from));
          carried.views[carried.count++] = &view;
          carried.views[carried.count++] = nullptr;  // a null view is none
          break;
        }
      const std::size_t before = view.data() ? view.data() - owners[viewed].data : 0;
      const bool allowed = count + Model::Need(op.n) <= kSpace;  // the old text exists while the new is made
      char* got = dos::ResizeText(o, op.n, &carried);
      if (got == nullptr && allowed)
        fault += "t" + std::to_string(op.handle) + " of " + std::to_string(op.n) + " bytes refused with " +
                 std::to_string(kSpace - count) + " left; ";
      if (view.data() != nullptr && view.data() != owners[viewed].data + before)
        fault += "the view of t" + std::to_string(viewed) + " left its bytes; ";
      if (got != nullptr) {
        const std::size_t old = made ? 0 : live[op.handle], kept = std::min(old, op.n);
        o.data = got;
        live[op.handle] = kept;
        fault += intact(op.handle);
        o.capacity = static_cast<std::uint32_t>(op.n);
        for (std::size_t i = kept; i < op.n; ++i) got[i] = static_cast<char>(Fill(op.handle, i));
        count = count + Model::Need(op.n) - (made ? 0 : Model::Need(old));
        live[op.handle] = op.n;
      }
    }
    if (fault.empty() && (step % 8 == 0 || step + 1 == ops.size()))
      for (auto& [handle, n] : live) fault += intact(handle);
    if (!fault.empty()) return "after step " + std::to_string(step) + ": " + fault;
  }
  return "";
}

// Runs as the string space sees them: small texts coming and going, long
// ones freed in the middle of the others, new ones larger than any free
// block, texts grown and shrunk, up to the count and past it; a few blocks
// that stay, made first, as the channels are.
std::vector<TextOp> GenerateTexts(std::mt19937& random) {
  auto pick = [&](std::uint32_t bound) { return std::uniform_int_distribution<std::uint32_t>(0, bound)(random); };
  std::vector<TextOp> ops;
  for (std::uint32_t others = pick(3); others > 0; --others) ops.push_back({TextOp::kOther, 0, 1 + pick(600), 0, 0});
  auto size = [&]() -> std::size_t {
    switch (pick(5)) {
      case 0:
      case 1: return 1 + pick(20);
      case 2: return 1 + pick(400);
      case 3: return 2000 + pick(8000);
      case 4: return 10000 + pick(22767);  // longer than any free block, often
      default: return 1 + pick(32766);
    }
  };
  const std::size_t length = 100 + pick(700);
  while (ops.size() < length) {
    unsigned handle = pick(kMostTexts - 1);
    std::uint32_t roll = pick(99);
    TextOp::Kind kind = roll < 45 ? TextOp::kMake : roll < 70 ? TextOp::kRelease : TextOp::kResize;
    ops.push_back({kind, handle, size(), pick(40000), pick(1000)});
  }
  return ops;
}

TEST_F(Heap, GathersTextsSoThatNoRequestThatTheCountAllowsFails) {
  const std::vector<std::vector<TextOp>> listed = {
      // a long text freed between two others, then one longer than either gap
      {{TextOp::kMake, 0, 15000},
       {TextOp::kMake, 1, 20000},
       {TextOp::kMake, 2, 15000},
       {TextOp::kRelease, 1, 0},
       {TextOp::kMake, 3, 9000},
       {TextOp::kRelease, 0, 0},
       {TextOp::kMake, 4, 24000}},
      // a text grown where it cannot grow in place, with a view of another carried
      {{TextOp::kOther, 0, 98},
       {TextOp::kMake, 0, 30000},
       {TextOp::kMake, 1, 10},
       {TextOp::kMake, 2, 25000},
       {TextOp::kRelease, 0, 0},
       {TextOp::kResize, 1, 35000, 0, 0},
       {TextOp::kResize, 2, 30000, 3, 500}},
  };
  for (const auto& run : listed) {
    SCOPED_TRACE(DescribeTexts(run));
    EXPECT_EQ(RunApart(run, RunTexts), "");
  }
  const char* given = std::getenv("VARNO_HEAP_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << " (VARNO_HEAP_SEED repeats it)");
  std::mt19937 random(seed);
  for (int round = 0; round < 200; ++round) {
    std::vector<TextOp> ops = GenerateTexts(random);
    std::string fault = RunApart(ops, RunTexts);
    if (fault.empty()) continue;
    std::vector<TextOp> shortest = Shortest(ops, RunTexts);
    FAIL() << "round " << round << ": " << fault << "\nshortest: " << DescribeTexts(shortest) << "\n  "
           << RunApart(shortest, RunTexts);
  }
}
}  // namespace
