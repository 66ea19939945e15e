// What the C and C++ libraries would give a program, for VARNO.EXE, which
// links with neither: the memory functions, the heap, and the few helpers
// that the compiler's code calls. The heap lies in the data segment between
// the statics and the stack.
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
extern char dos16_heap_start[];
[[noreturn]] void dos16_exit(unsigned char status);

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

// First fit over the free blocks in address order; each block keeps its
// size (its header included) before it. A freed block joins its free
// neighbours, and the last one goes back to the top of the heap, so that
// the texts' blocks of any size find room while the string space has it.
namespace {
constexpr std::uintptr_t kHeapEnd = 0xF000;  // the stack has the rest of the segment
struct Block {
  std::size_t size;
  Block* next;  // free blocks only
};
constexpr std::size_t kHeader = sizeof(std::size_t);
Block* free_list = nullptr;
char* heap_top = nullptr;
char* End(Block* b) { return reinterpret_cast<char*>(b) + b->size; }
}  // namespace

void* malloc(std::size_t n) {
  std::size_t need = (n + kHeader + 3) & ~std::size_t{3};
  if (need < sizeof(Block)) need = sizeof(Block);
  for (Block** link = &free_list; *link; link = &(*link)->next) {
    Block* b = *link;
    if (b->size < need) continue;
    if (b->size >= need + sizeof(Block)) {  // the rest stays free
      auto* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + need);
      rest->size = b->size - need;
      rest->next = b->next;
      *link = rest;
      b->size = need;
    } else {
      *link = b->next;
    }
    return reinterpret_cast<char*>(b) + kHeader;
  }
  if (!heap_top) heap_top = dos16_heap_start;
  if (reinterpret_cast<std::uintptr_t>(heap_top) + need > kHeapEnd) return nullptr;
  auto* b = reinterpret_cast<Block*>(heap_top);
  b->size = need;
  heap_top += need;
  return reinterpret_cast<char*>(b) + kHeader;
}

void free(void* p);

// In place where the block is the heap's last or the free block after it
// is large enough; else a new block and a copy.
void* realloc(void* p, std::size_t n) {
  if (!p) return malloc(n);
  auto* b = reinterpret_cast<Block*>(static_cast<char*>(p) - kHeader);
  std::size_t need = (n + kHeader + 3) & ~std::size_t{3};
  if (need <= b->size) return p;
  if (End(b) == heap_top && reinterpret_cast<std::uintptr_t>(b) + need <= kHeapEnd) {
    heap_top = reinterpret_cast<char*>(b) + need;
    b->size = need;
    return p;
  }
  for (Block** link = &free_list; *link; link = &(*link)->next)
    if (reinterpret_cast<char*>(*link) == End(b) && b->size + (*link)->size >= need) {
      Block* after = *link;
      *link = after->next;
      b->size += after->size;
      return p;
    }
  void* moved = malloc(n);
  if (!moved) return nullptr;
  memcpy(moved, p, b->size - kHeader);
  free(p);
  return moved;
}

void free(void* p) {
  if (!p) return;
  auto* b = reinterpret_cast<Block*>(static_cast<char*>(p) - kHeader);
  Block** link = &free_list;
  Block* before = nullptr;
  while (*link && *link < b) {
    before = *link;
    link = &(*link)->next;
  }
  b->next = *link;
  *link = b;
  if (b->next && End(b) == reinterpret_cast<char*>(b->next)) {
    b->size += b->next->size;
    b->next = b->next->next;
  }
  if (before && End(before) == reinterpret_cast<char*>(b)) {
    before->size += b->size;
    before->next = b->next;
    b = before;
  }
  if (End(b) == heap_top && !b->next) {  // the last block: back to the top
    heap_top = reinterpret_cast<char*>(b);
    for (Block** l = &free_list; *l; l = &(*l)->next)
      if (*l == b) {
        *l = nullptr;
        break;
      }
  }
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
