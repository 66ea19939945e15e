// The blocks that texts keep their bytes in.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dos/dos.hpp"

namespace varno {

// Blocks of 16 << k bytes, k from 0 to 11, kept for reuse once a text lets
// go of them: the hot path of the conversion never asks the host. A free
// block holds the address of the next free block of its size. Where the
// whole run has one 64 KiB segment (DOS), blocks are instead the size
// asked, no larger than their text (Text::Fit), grown in place where the
// host can, and given back at once: on DOS, whose heap is the string space
// and counts a block as the string space does, memory follows the count;
// that heap also moves texts to gather its free space (dos/text_heap.hpp).
class TextPool {
 public:
  void SetExact(bool exact) { exact_ = exact; }
  bool Exact() const { return exact_; }

  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool() {
    for (char* block : free_)
      while (block != nullptr) {
        char* next;
        std::memcpy(&next, block, sizeof next);
        ::operator delete(block);
        block = next;
      }
  }

  [[gnu::always_inline]] char* Get(std::size_t n, std::uint32_t& capacity) {
    int k = ClassOf(n);
    capacity = 16u << k;
    char* block = free_[k];
    if (block == nullptr) return static_cast<char*>(::operator new(capacity));
    std::memcpy(&free_[k], block, sizeof block);
    return block;
  }
  [[gnu::always_inline]] void Put(char* block, std::uint32_t capacity) {
    int k = ClassOf(capacity);
    std::memcpy(block, &free_[k], sizeof block);
    free_[k] = block;
  }

  // Exact blocks only: the owner's block, its bytes kept, for n bytes;
  // null where the build's heap has no room for it, with the texts
  // gathered only where the carried views are given.
  char* Resize(dos::TextOwner& owner, std::size_t n, dos::CarriedViews* carried) {
    char* block = dos::ResizeText(owner, n, carried);
    if (block == nullptr) return nullptr;
    owner.capacity = static_cast<std::uint32_t>(n);
    return owner.data = block;
  }
  void Put(dos::TextOwner& owner) {
    if (exact_) return dos::ReleaseText(owner);
    Put(owner.data, owner.capacity);
  }

 private:
  static int ClassOf(std::size_t n) { return n <= 16 ? 0 : std::bit_width(n - 1) - 4; }
  char* free_[12] = {};
  bool exact_ = false;
};

}  // namespace varno
