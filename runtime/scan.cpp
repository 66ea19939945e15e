// The scans eight bytes at a time, as one 64-bit word: the lowest byte that
// a word's test marks is the first one sought.
#include "runtime/scan.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace varno::scan {

namespace {
constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = kOnes << 7;

std::uint64_t Load(const void* eight) {
  std::uint64_t word;
  std::memcpy(&word, eight, 8);
  return word;
}
// The high bit of each byte that is c (and perhaps of some after the first).
std::uint64_t Marks(std::uint64_t word, char c) {
  std::uint64_t apart = word ^ (kOnes * static_cast<unsigned char>(c));
  return (apart - kOnes) & ~apart & kHighs;
}
std::size_t At(std::size_t i, std::uint64_t marks) { return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8; }
}  // namespace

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

// The C library's own search is the quickest on a host.
std::size_t Find(const char* bytes, std::size_t n, char c) {
  const void* at = n == 0 ? nullptr : std::memchr(bytes, c, n);
  return at == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(at) - bytes);
}

// Eight bytes at a time up to the word that holds c, then one by one.
std::size_t CopyUpTo(char* to, const char* bytes, std::size_t n, char c) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= n && !Marks(word = Load(bytes + i), c); i += 8) std::memcpy(to + i, &word, 8);
  for (; i < n && bytes[i] != c; ++i) to[i] = bytes[i];
  return i;
}

}  // namespace varno::scan
