// The heap of VARNO.EXE: malloc, realloc and free, for a program that
// links with no C library. The host's heap tests build this file on its
// own, in their own names.
#include <cstddef>
#include <cstdint>

extern "C" {
extern char dos16_heap_start[];
void* memcpy(void* to, const void* from, std::size_t n);

// The heap is the string space: the 60,394 bytes of the data segment above
// the stack. Each block keeps its size, header included, in the two bytes
// before it, and sizes are even, so a text of n bytes takes n rounded up to
// even plus 2: just what the string space's account counts for it. Free
// blocks are kept in address order by first fit; a freed block joins its
// free neighbours, and the last one goes back to the top of the heap, so
// that no free block ends at the top. Two bounds spare the walks of the
// list where no free block can do (as for the record's block, which comes
// and goes at the top while the free blocks are small ones below it).
namespace {
constexpr std::uintptr_t kHeapEnd = 0x10000;
constexpr std::uint16_t kHeader = 2;
constexpr std::uint16_t kLeast = 4;  // a free block holds its size and the next one's offset
struct Block {
  std::uint16_t size;
  std::uint16_t next;  // free blocks only: the next one's offset, 0 for none (0 is a static)
};
std::uint16_t free_list = 0;
char* heap_top = dos16_heap_start;  // the end of the heap's last block
std::uintptr_t free_largest = 0;    // no free block is larger than this
std::uintptr_t free_end = 0;        // nor ends higher

Block* At(std::uintptr_t offset) { return reinterpret_cast<Block*>(offset); }
std::uintptr_t OffsetOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uintptr_t End(const Block* b) { return OffsetOf(b) + b->size; }
void* Bytes(Block* b) { return reinterpret_cast<char*>(b) + kHeader; }
Block* BlockOf(void* p) { return At(OffsetOf(p) - kHeader); }
std::uintptr_t Top() { return OffsetOf(heap_top); }
// The size of a block for n bytes, or 0 when no block of the heap can be
// so large. From 1 to 65,532 bytes, n takes one test.
std::uint16_t Need(std::size_t n) {
  if (n - 1 < kHeapEnd - 4) return static_cast<std::uint16_t>((n + kHeader + 1) & ~std::size_t{1});
  return n == 0 ? kLeast : 0;
}
// The last block: it ends at the top, and moves it (the record's block as
// it grows and shrinks, most often).
bool AtTop(Block* b, std::size_t n) {
  if (End(b) != Top()) return false;
  std::uint16_t need = Need(n);  // no text has a block of less than kLeast
  std::uintptr_t end = OffsetOf(b) + need;
  if (need == 0 || end > kHeapEnd) return false;
  b->size = static_cast<std::uint16_t>(end - OffsetOf(b));
  heap_top = reinterpret_cast<char*>(end);
  return true;
}
// The first free block that holds need bytes, taken from the list; null
// when none does, with the bound on their sizes made exact.
[[gnu::noinline]] Block* FirstFit(std::uint16_t need) {
  std::uintptr_t largest = 0;
  for (std::uint16_t* link = &free_list; *link; link = &At(*link)->next) {
    Block* b = At(*link);
    if (b->size < need) {
      if (b->size > largest) largest = b->size;
      continue;
    }
    if (b->size >= need + kLeast) {  // the rest stays free
      Block* rest = At(OffsetOf(b) + need);
      rest->size = static_cast<std::uint16_t>(b->size - need);
      rest->next = b->next;
      *link = static_cast<std::uint16_t>(OffsetOf(rest));
      b->size = need;
    } else {
      *link = b->next;
    }
    return b;
  }
  free_largest = largest;
  return nullptr;
}
}  // namespace

void* malloc(std::size_t n) {
  std::uint16_t need = Need(n);
  if (need == 0) return nullptr;
  if (need <= free_largest)
    if (Block* b = FirstFit(need)) return Bytes(b);
  if (Top() + need > kHeapEnd) return nullptr;
  Block* b = At(Top());
  b->size = need;
  heap_top += need;
  return Bytes(b);
}

void free(void* p);

namespace {
// Gives back what a block holds beyond `need`, where that makes a block.
void* Trim(Block* b, std::uint16_t need) {
  if (b->size >= need + kLeast) {
    Block* rest = At(OffsetOf(b) + need);
    rest->size = static_cast<std::uint16_t>(b->size - need);
    b->size = need;
    free(Bytes(rest));
  }
  return Bytes(b);
}

// realloc of a block that is not the last: in place where it shrinks or
// the free block after it is large enough, else a new block and a copy.
[[gnu::noinline]] void* Moved(void* p, std::size_t n) {
  Block* b = BlockOf(p);
  std::uint16_t need = Need(n);
  if (need == 0) return nullptr;
  if (need <= b->size) return Trim(b, need);
  for (std::uint16_t* link = &free_list; *link; link = &At(*link)->next)
    if (*link == End(b) && b->size + At(*link)->size >= need) {
      Block* after = At(*link);
      *link = after->next;
      b->size = static_cast<std::uint16_t>(b->size + after->size);
      return Trim(b, need);
    }
  void* moved = malloc(n);
  if (!moved) return nullptr;
  memcpy(moved, p, b->size - kHeader);
  free(p);
  return moved;
}

// The last block given back: the top comes down to it, and to the highest
// free block where that one ends there.
void Lower(Block* b) {
  heap_top = reinterpret_cast<char*>(b);
  if (free_end < Top()) return;
  std::uintptr_t end = 0;
  for (std::uint16_t* l = &free_list; *l; l = &At(*l)->next) {
    if (End(At(*l)) == Top()) {  // the highest free block: the list's last
      heap_top = reinterpret_cast<char*>(At(*l));
      *l = 0;
      break;
    }
    end = End(At(*l));
  }
  free_end = end;
}
}  // namespace

void* realloc(void* p, std::size_t n) {
  if (!p) return malloc(n);
  if (AtTop(BlockOf(p), n)) return p;
  return Moved(p, n);
}

namespace {
// A block below the top given back: into the list at its place, joined
// with the free blocks on either side of it.
[[gnu::noinline]] void Insert(Block* b) {
  std::uint16_t* link = &free_list;
  Block* before = nullptr;
  while (*link && *link < OffsetOf(b)) {
    before = At(*link);
    link = &before->next;
  }
  b->next = *link;
  *link = static_cast<std::uint16_t>(OffsetOf(b));
  if (b->next && End(b) == b->next) {
    b->size = static_cast<std::uint16_t>(b->size + At(b->next)->size);
    b->next = At(b->next)->next;
  }
  if (before && End(before) == OffsetOf(b)) {
    before->size = static_cast<std::uint16_t>(before->size + b->size);
    before->next = b->next;
    b = before;
  }
  if (b->size > free_largest) free_largest = b->size;
  if (End(b) > free_end) free_end = End(b);
}
}  // namespace

void free(void* p) {
  if (!p) return;
  Block* b = BlockOf(p);
  if (End(b) == Top()) return Lower(b);
  Insert(b);
}
}
