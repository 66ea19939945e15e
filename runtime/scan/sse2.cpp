// The line's end and the first word's end on an x86-64 host, sixteen bytes
// at a time by SSE2, which every x86-64 has: a compare's mask has a bit for
// each byte, and its lowest is the first byte sought. The line's end is
// sought in turns of 64 bytes while the bytes go that far: most lines end in
// the first turn, so the search takes the same way line after line. The last
// bytes, fewer than sixteen, are looked at as the sixteen that end with
// them: the bytes they share with the turn before hold nothing sought.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "runtime/scan.hpp"

namespace varno::scan {

namespace {
__m128i Load(const void* sixteen) { return _mm_loadu_si128(static_cast<const __m128i*>(sixteen)); }
unsigned Mask(__m128i marked) { return static_cast<unsigned>(_mm_movemask_epi8(marked)); }
// A bit for each of the sixteen bytes at p that is below 32: those that
// the minimum with 31 leaves as they are.
unsigned Controls(const unsigned char* p) {
  const __m128i v = Load(p);
  return Mask(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
}
unsigned Either(const char* p, char a, char b) {
  const __m128i v = Load(p);
  return Mask(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)), _mm_cmpeq_epi8(v, _mm_set1_epi8(b))));
}
std::size_t At(std::size_t i, std::uint64_t mask) { return i + static_cast<std::size_t>(std::countr_zero(mask)); }
}  // namespace

// Made inline where the lines are read (the program is linked as one unit),
// which spares a call and its saved registers for every line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"  // inline in the link, not in this file
[[gnu::always_inline]] std::size_t FirstControl(const unsigned char* bytes, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const std::uint64_t mask = Controls(bytes + i) | std::uint64_t{Controls(bytes + i + 16)} << 16 |
                               std::uint64_t{Controls(bytes + i + 32)} << 32 |
                               std::uint64_t{Controls(bytes + i + 48)} << 48;
    if (mask != 0) return At(i, mask);
  }
  for (; i + 16 <= n; i += 16)
    if (unsigned mask = Controls(bytes + i)) return At(i, mask);
  if (i < n && n >= 16) {
    unsigned mask = Controls(bytes + n - 16);
    return mask != 0 ? At(n - 16, mask) : n;
  }
  while (i < n && bytes[i] >= 0x20) ++i;
  return i;
}

#pragma GCC diagnostic pop

std::size_t FirstOf(const char* bytes, std::size_t n, char a, char b) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (unsigned mask = Either(bytes + i, a, b)) return At(i, mask);
  if (i < n && n >= 16) {
    unsigned mask = Either(bytes + n - 16, a, b);
    return mask != 0 ? At(n - 16, mask) : n;
  }
  while (i < n && bytes[i] != a && bytes[i] != b) ++i;
  return i;
}

}  // namespace varno::scan
