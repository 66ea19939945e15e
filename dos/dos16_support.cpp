// What the C and C++ libraries would give a program, for VARNO.EXE, which
// links with neither: the memory functions, the heap, and the few helpers
// that the compiler's code calls. The heap lies in the data segment between
// the statics and the stack.
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
extern char dos16_heap_start[];
void dos16_exit(unsigned char status);

void* memcpy(void* to, const void* from, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  while (n--) *t++ = *f++;
  return to;
}
void* memmove(void* to, const void* from, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  if (t < f) return memcpy(to, from, n);
  while (n--) t[n] = f[n];
  return to;
}
void* memset(void* to, int c, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  while (n--) *t++ = static_cast<unsigned char>(c);
  return to;
}
int memcmp(const void* a, const void* b, std::size_t n) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (; n--; ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}
void* memchr(const void* s, int c, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(s);
  for (; n--; ++p)
    if (*p == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p);
  return nullptr;
}
std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The 32-bit compiler library is protected-mode code: its helpers are here.
int __ctzdi2(unsigned long long x) {
  int n = 0;
  while (!(x & 1)) {
    x >>= 1;
    ++n;
  }
  return n;
}

// First fit over a list of free blocks; each block keeps its size before it.
namespace {
constexpr std::uintptr_t kHeapEnd = 0xF000;  // the stack has the rest of the segment
struct Free {
  std::size_t size;
  Free* next;
};
Free* free_list = nullptr;
char* heap_top = nullptr;
}  // namespace

void* malloc(std::size_t n) {
  n = (n + sizeof(std::size_t) + 3) & ~std::size_t{3};
  if (n < sizeof(Free)) n = sizeof(Free);
  for (Free** link = &free_list; *link; link = &(*link)->next)
    if ((*link)->size >= n) {
      Free* block = *link;
      *link = block->next;
      return reinterpret_cast<char*>(block) + sizeof(std::size_t);
    }
  if (!heap_top) heap_top = dos16_heap_start;
  if (reinterpret_cast<std::uintptr_t>(heap_top) + n > kHeapEnd) return nullptr;
  auto* block = reinterpret_cast<Free*>(heap_top);
  block->size = n;
  heap_top += n;
  return reinterpret_cast<char*>(block) + sizeof(std::size_t);
}
void free(void* p) {
  if (!p) return;
  auto* block = reinterpret_cast<Free*>(static_cast<char*>(p) - sizeof(std::size_t));
  block->next = free_list;
  free_list = block;
}
void abort() {
  dos16_exit(255);
  for (;;) {}
}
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
