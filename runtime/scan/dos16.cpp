// The scans for the DOS build, in the words of a 386: a byte sought by
// REPNE SCASB, one step a byte (two bytes by two such searches); the
// control bytes four at a time as one 32-bit word, four words a turn, the
// first marked byte found by BSF. 64-bit words, as a 64-bit host takes
// them, would be done here in 16-bit pieces.
#include <cstdint>

#include "runtime/scan.hpp"

namespace varno::scan {

namespace {
std::size_t At(std::size_t i, std::uint32_t marks) { return i + static_cast<std::size_t>(__builtin_ctz(marks)) / 8; }
}  // namespace

// Sixteen bytes a turn, as four words: a byte below 32 leaves its high bit
// in (word - 0x20202020) & ~word, and the lowest such bit is the first one.
// The rest, less than a turn, a word and then a byte at a time. Made inline
// where the lines are read (the program is linked as one unit), which
// spares a call and its saved registers for every line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"  // inline in the link, not in this file
[[gnu::always_inline]] std::size_t FirstControl(const unsigned char* bytes, std::size_t n) {
  const unsigned char* p = bytes;
  const unsigned char* end = bytes + (n & ~std::size_t{15});
  std::uint32_t marks = 0, other;
  if (p != end)
    asm("1:\n\t"
        "mov 0(%[p]), %[m]\n\t"
        "lea -0x20202020(%[m]), %[o]\n\t"
        "not %[m]\n\t"
        "and %[o], %[m]\n\t"
        "and $0x80808080, %[m]\n\t"
        "jnz 5f\n\t"
        "mov 4(%[p]), %[m]\n\t"
        "lea -0x20202020(%[m]), %[o]\n\t"
        "not %[m]\n\t"
        "and %[o], %[m]\n\t"
        "and $0x80808080, %[m]\n\t"
        "jnz 2f\n\t"
        "mov 8(%[p]), %[m]\n\t"
        "lea -0x20202020(%[m]), %[o]\n\t"
        "not %[m]\n\t"
        "and %[o], %[m]\n\t"
        "and $0x80808080, %[m]\n\t"
        "jnz 3f\n\t"
        "mov 12(%[p]), %[m]\n\t"
        "lea -0x20202020(%[m]), %[o]\n\t"
        "not %[m]\n\t"
        "and %[o], %[m]\n\t"
        "and $0x80808080, %[m]\n\t"
        "jnz 4f\n\t"
        "add $16, %[p]\n\t"
        "cmp %[end], %[p]\n\t"
        "jne 1b\n\t"
        "jmp 5f\n"
        "4:\n\t"
        "add $12, %[p]\n\t"
        "jmp 5f\n"
        "3:\n\t"
        "add $8, %[p]\n\t"
        "jmp 5f\n"
        "2:\n\t"
        "add $4, %[p]\n"
        "5:"
        : [p] "+r"(p), [m] "+r"(marks), [o] "=&r"(other)
        : [end] "r"(end)
        : "cc", "memory");
  std::size_t i = static_cast<std::size_t>(p - bytes);
  if (marks != 0) return At(i, marks);
  for (std::uint32_t word; i + 4 <= n; i += 4) {
    __builtin_memcpy(&word, bytes + i, 4);
    if ((marks = (word - 0x20202020u) & ~word & 0x80808080u) != 0) return At(i, marks);
  }
  while (i < n && bytes[i] >= 0x20) ++i;
  return i;
}
#pragma GCC diagnostic pop

// The byte by REPNE SCASB.
std::size_t Find(const char* bytes, std::size_t n, char c) {
  if (n == 0) return 0;
  const char* p = bytes;
  std::size_t left = n;
  asm("repne scasb" : "+D"(p), "+c"(left) : "a"(c) : "cc", "memory");
  return p[-1] == c ? static_cast<std::size_t>(p - bytes) - 1 : n;
}
// The first of a by REPNE SCASB, then the first of b before it.
std::size_t FirstOf(const char* bytes, std::size_t n, char a, char b) {
  std::size_t first = Find(bytes, n, a);
  std::size_t other = Find(bytes, first, b);
  return other < first ? other : first;
}

// The byte by REPNE SCASB, the bytes before it by REP MOVSD and REP MOVSB.
// DS = ES in the DOS build, and the direction flag is clear.
std::size_t CopyUpTo(char* to, const char* bytes, std::size_t n, char c) {
  if (n == 0) return 0;
  const char* p = bytes;
  std::size_t left = n;
  asm("repne scasb" : "+D"(p), "+c"(left) : "a"(c) : "cc", "memory");
  std::size_t k = p[-1] == c ? static_cast<std::size_t>(p - bytes) - 1 : n;
  const char* from = bytes;
  std::size_t words = k >> 2;
  asm volatile("rep movsl\n\tmov %3, %%ecx\n\trep movsb"
               : "+D"(to), "+S"(from), "+c"(words)
               : "rm"(static_cast<std::uint32_t>(k & 3))
               : "memory");
  return k;
}

}  // namespace varno::scan
