// What the C and C++ libraries would give a program, for VARNO.EXE, which
// links with neither: the memory functions and the few helpers that the
// compiler's code calls (the heap is in dos16_heap.cpp).
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
[[noreturn]] void dos16_exit(unsigned char status);
void* malloc(std::size_t n);
void free(void* p);

// In the 386's string instructions, one step for each 4 bytes copied or
// set, each byte compared or sought. DS = ES, and the direction flag is
// clear but where memmove sets it for a moment.
void* memcpy(void* to, const void* from, std::size_t n) {
  void* t = to;
  std::size_t words = n >> 2;
  asm volatile("rep movsl\n\tmov %3, %%ecx\n\trep movsb" : "+D"(t), "+S"(from), "+c"(words) : "rm"(n & 3) : "memory");
  return to;
}
void* memmove(void* to, const void* from, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  if (t <= f || t >= f + n) return memcpy(to, from, n);
  if (n == 0) return to;
  t += n - 1;
  f += n - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(t), "+S"(f), "+c"(n) : : "memory");
  return to;
}
void* memset(void* to, int c, std::size_t n) {
  void* t = to;
  asm volatile("rep stosb" : "+D"(t), "+c"(n) : "a"(c) : "memory");
  return to;
}
int memcmp(const void* a, const void* b, std::size_t n) {
  if (n == 0) return 0;
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  asm("repe cmpsb" : "+S"(x), "+D"(y), "+c"(n) : : "cc", "memory");
  return x[-1] == y[-1] ? 0 : x[-1] < y[-1] ? -1 : 1;
}
void* memchr(const void* s, int c, std::size_t n) {
  if (n == 0) return nullptr;
  auto* p = static_cast<const unsigned char*>(s);
  asm("repne scasb" : "+D"(p), "+c"(n) : "a"(c) : "cc", "memory");
  return p[-1] == static_cast<unsigned char>(c) ? const_cast<unsigned char*>(p - 1) : nullptr;
}
std::size_t strlen(const char* s) {
  const char* p = s;
  std::size_t n = ~std::size_t{0};
  asm("repne scasb" : "+D"(p), "+c"(n) : "a"(0) : "cc", "memory");
  return static_cast<std::size_t>(p - s) - 1;
}

// The 32-bit compiler library is protected-mode code: its helpers are here.
int __ctzdi2(unsigned long long x) {
  auto low = static_cast<std::uint32_t>(x);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<std::uint32_t>(x >> 32));
}

void abort() { dos16_exit(255); }
int atexit(void (*)()) { return 0; }
void __cxa_pure_virtual() { abort(); }
void* __dso_handle = nullptr;
}

namespace std {
namespace {
new_handler handler = nullptr;
}
new_handler set_new_handler(new_handler h) noexcept {
  new_handler old = handler;
  handler = h;
  return old;
}
new_handler get_new_handler() noexcept { return handler; }
void __throw_bad_alloc() { abort(); }
void __throw_bad_array_new_length() { abort(); }
void __throw_length_error(const char*) { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
}  // namespace std

void* operator new(std::size_t n) {
  for (;;) {
    if (void* p = malloc(n)) return p;
    if (!std::get_new_handler()) abort();
    std::get_new_handler()();
  }
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
