// The blocks that texts keep their bytes in.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varno {

// Blocks of 16 << k bytes, k from 0 to 11, kept for reuse once a text lets
// go of them: the hot path of the conversion never asks the host. A free
// block holds the address of the next free block of its size. Where the
// whole run has one 64 KiB segment (DOS), blocks are instead the size
// asked, no larger than their text (Text::Fit), grown in place where the
// host can, and given back at once: on DOS, whose heap is the string space
// and counts a block as the string space does, memory follows the count.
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
    if (exact_) return Resize(nullptr, n, capacity);
    int k = ClassOf(n);
    capacity = 16u << k;
    char* block = free_[k];
    if (block == nullptr) return static_cast<char*>(::operator new(capacity));
    std::memcpy(&free_[k], block, sizeof block);
    return block;
  }
  [[gnu::always_inline]] void Put(char* block, std::uint32_t capacity) {
    if (exact_) return std::free(block);
    int k = ClassOf(capacity);
    std::memcpy(block, &free_[k], sizeof block);
    free_[k] = block;
  }

  // Exact blocks only: the block, its bytes kept, for n bytes. The host's
  // memory running out is the new-handler's, as for `new`.
  char* Resize(char* block, std::size_t n, std::uint32_t& capacity) {
    for (;;) {
      if (void* grown = std::realloc(block, n)) {
        capacity = static_cast<std::uint32_t>(n);
        return static_cast<char*>(grown);
      }
      std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) std::abort();
      handler();
    }
  }

 private:
  static int ClassOf(std::size_t n) { return n <= 16 ? 0 : std::bit_width(n - 1) - 4; }
  char* free_[12] = {};
  bool exact_ = false;
};

}  // namespace varno
