// A quote in a field, and the copy of a field up to it, on a 64-bit host:
// the C library's search, and eight bytes at a time as one 64-bit word.
#include <cstdint>
#include <cstring>

#include "runtime/scan.hpp"
#include "runtime/scan/words.hpp"

namespace varno::scan {

using namespace words;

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
