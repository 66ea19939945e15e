// The word-at-a-time tests of the host kernels: a byte's marks in a 64-bit
// word, each the high bit of its byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varno::scan::words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = kOnes << 7;

inline std::uint64_t Load(const void* eight) {
  std::uint64_t word;
  std::memcpy(&word, eight, 8);
  return word;
}
// The high bit of each byte that is c (and perhaps of some after the first).
inline std::uint64_t Marks(std::uint64_t word, char c) {
  std::uint64_t apart = word ^ (kOnes * static_cast<unsigned char>(c));
  return (apart - kOnes) & ~apart & kHighs;
}
inline std::size_t At(std::size_t i, std::uint64_t marks) {
  return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

}  // namespace varno::scan::words
