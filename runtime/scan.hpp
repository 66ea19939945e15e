// Scans that the line reading and the conversion make over every byte they
// take, and the copy of a field that goes with one. Each build links the
// kernels that are quickest on its processor, from runtime/scan/ (CMake
// chooses): on a 64-bit host portable.cpp (a quote, and the copy up to it),
// with the line's and the first word's ends by SSE2 on an x86-64 (sse2.cpp)
// and eight bytes at a time elsewhere (words.cpp); the DOS build's
// dos16.cpp, in the 386's own words and string instructions.
// All give the same answers (tests/scan_test.cpp holds each to a
// byte-by-byte model).
#pragma once

#include <cstddef>

namespace varno::scan {

// Each returns the index in bytes[0, n) of the first byte that it looks
// for, or n when there is none.

// A byte below 32 (a control character).
std::size_t FirstControl(const unsigned char* bytes, std::size_t n);
// The byte a or the byte b.
std::size_t FirstOf(const char* bytes, std::size_t n, char a, char b);
// The byte c.
std::size_t Find(const char* bytes, std::size_t n, char c);
// The byte c, with the bytes before it copied to `to` (no more than those).
std::size_t CopyUpTo(char* to, const char* bytes, std::size_t n, char c);

}  // namespace varno::scan
