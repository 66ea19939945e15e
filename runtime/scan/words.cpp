// The line's end and the first word's end eight bytes at a time, as one
// 64-bit word: the lowest byte that a word's test marks is the first one
// sought. The kernel of a 64-bit host that has no kernel of its own
// (sse2.cpp is an x86-64's).
#include <cstdint>

#include "runtime/scan.hpp"
#include "runtime/scan/words.hpp"

namespace varno::scan {

using namespace words;

std::size_t FirstControl(const unsigned char* bytes, std::size_t n) {
  const unsigned char* p = bytes;
  for (const unsigned char* end = bytes + (n & ~std::size_t{7}); p != end; p += 8) {
    std::uint64_t word = Load(p);
    if (std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs)
      return At(static_cast<std::size_t>(p - bytes), below);
  }
  std::size_t i = static_cast<std::size_t>(p - bytes);
  while (i < n && bytes[i] >= 0x20) ++i;
  return i;
}

std::size_t FirstOf(const char* bytes, std::size_t n, char a, char b) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = Load(bytes + i);
    if (std::uint64_t marks = Marks(word, a) | Marks(word, b)) return At(i, marks);
  }
  while (i < n && bytes[i] != a && bytes[i] != b) ++i;
  return i;
}

}  // namespace varno::scan
