// The heap of VARNO.EXE: malloc, realloc and free, for a program that
// links with no C library, and the texts' blocks, which it moves to gather
// its free space (dos/text_heap.hpp). The host's heap tests build this
// file on its own, in their own names.
#include <cstddef>
#include <cstdint>

#include "dos/text_heap.hpp"

extern "C" {
extern char dos16_heap_start[];
void* memcpy(void* to, const void* from, std::size_t n);
void* memmove(void* to, const void* from, std::size_t n);

// The heap is the string space: the 60,394 bytes of the data segment above
// the stack. Each block keeps its size, header included, in the two bytes
// before it (a text's block its owner word, and its size is its owner's),
// and sizes are even and exact, so a text of n bytes takes n rounded up to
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
// A block is exactly its size: 2 bytes left over, too few for a free
// block, are a gap of their own (a size of 2, which no block has), which
// only gathering takes back. So a text's block is always what the string
// space counts for it.
constexpr std::uint16_t kGap = 2;
void Shorten(Block* b, std::uint16_t need) {
  if (b->size == need) return;
  At(OffsetOf(b) + need)->size = kGap;
  b->size = need;
}
// A gap right after a block joins it where the block is given back or
// grows in place.
void TakeGapAfter(Block* b) {
  if (End(b) < Top() && At(End(b))->size == kGap) b->size = static_cast<std::uint16_t>(b->size + kGap);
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
      Shorten(b, need);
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
  } else {
    Shorten(b, need);
  }
  return Bytes(b);
}

// realloc of a block that is not the last: in place where it shrinks or
// the free block after it is large enough, else a new block and a copy.
[[gnu::noinline]] void* Moved(void* p, std::size_t n) {
  Block* b = BlockOf(p);
  std::uint16_t need = Need(n);
  if (need == 0) return nullptr;
  TakeGapAfter(b);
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
  if (before && End(before) + kGap == OffsetOf(b) && At(End(before))->size == kGap)
    before->size = static_cast<std::uint16_t>(before->size + kGap);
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
  TakeGapAfter(b);
  if (End(b) == Top()) return Lower(b);
  Insert(b);
}

// Texts' blocks (dos/text_heap.hpp): each holds its owner word where another
// block holds its size, and its size is what its owner asked for. When a
// text asks for room that no free block holds, the texts are moved
// together towards the heap's start, over the free blocks and gaps between
// them, and the request is tried once more. Other blocks (channels, their
// buffers) stay where they are, and the texts close up behind each one.
namespace {
bool IsText(const Block* b) { return b->size & 1; }
dos::TextOwner* OwnerOf(const Block* b) {
  return reinterpret_cast<dos::TextOwner*>(std::uintptr_t{b->size} & ~std::uintptr_t{1});
}
// A text's block holds at least one byte, and at most 32,767.
std::uint16_t TextSize(const dos::TextOwner& owner) {
  return static_cast<std::uint16_t>((owner.capacity + kHeader + 1) & ~std::uint32_t{1});
}

void Carry(dos::CarriedViews& carried, std::uintptr_t from, std::uintptr_t end, std::uintptr_t shift) {
  for (int i = 0; i < carried.count; ++i) {
    if (carried.views[i] == nullptr) continue;
    std::string_view& v = *carried.views[i];
    std::uintptr_t at = OffsetOf(v.data());
    if (at >= from && at < end) v = std::string_view(v.data() - shift, v.size());
  }
}

[[gnu::noinline]] void Gather(dos::CarriedViews& carried) {
  std::uintptr_t at = OffsetOf(dos16_heap_start), to = at;
  std::uint16_t next_free = free_list;  // the old list, read ahead of the moves
  std::uint16_t* link = &free_list;     // the new one, made behind them
  std::uintptr_t largest = 0, end = 0;
  const std::uintptr_t top = Top();
  while (at < top) {
    Block* b = At(at);
    if (at == next_free) {
      next_free = b->next;
      at += b->size;
      continue;
    }
    if (b->size == kGap) {
      at += kGap;
      continue;
    }
    if (!IsText(b)) {  // a block that stays: the room below it is free
      if (at - to >= kLeast) {
        Block* room = At(to);
        room->size = static_cast<std::uint16_t>(at - to);
        *link = static_cast<std::uint16_t>(to);
        link = &room->next;
        if (room->size > largest) largest = room->size;
        end = at;
      } else if (at != to) {
        At(to)->size = kGap;
      }
      at += b->size;
      to = at;
      continue;
    }
    dos::TextOwner* owner = OwnerOf(b);
    std::uint16_t size = TextSize(*owner);
    if (to != at) {
      memmove(At(to), b, size);
      owner->data -= at - to;
      Carry(carried, at + kHeader, at + size, at - to);
    }
    at += size;
    to += size;
  }
  *link = 0;
  heap_top = reinterpret_cast<char*>(to);
  free_largest = largest;
  free_end = end;
}

// The owner's block for n bytes, tried once, or null, by realloc's paths.
[[gnu::noinline]] void* TextBlock(dos::TextOwner& owner, std::size_t n) {
  char* p = owner.data;
  if (p == nullptr) return malloc(n);
  BlockOf(p)->size = TextSize(owner);  // for the heap's own paths, until the owner word is back
  void* moved = Moved(p, n);
  if (moved == nullptr) dos::NoteOwner(p, &owner);
  return moved;
}

// A block below the last one, shorter in place: what it gives back is a
// free block, or a gap.
[[gnu::noinline]] char* Shrink(char* p, std::uintptr_t end, std::uintptr_t old_end) {
  if (old_end - end >= kLeast) {
    Block* rest = At(end);
    rest->size = static_cast<std::uint16_t>(old_end - end);
    free(Bytes(rest));
  } else if (old_end != end) {
    At(end)->size = kGap;
  }
  return p;
}

// Where no free block holds it: the texts gathered, and one more try.
[[gnu::noinline]] void* Gathered(dos::TextOwner& owner, std::size_t n, dos::CarriedViews& carried) {
  Gather(carried);
  return TextBlock(owner, n);
}
}  // namespace
}

namespace dos {
extern const bool texts_move = true;

// The last block grows and shrinks in place, and any block shrinks in
// place, as realloc's paths do it. The link puts this inline in the texts'
// calls of the other files (the record's block grows here on every line);
// GCC warns of an always_inline function that another file calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] char* ResizeText(TextOwner& owner, std::size_t n, CarriedViews* carried) {
  char* p = owner.data;
  if (p != nullptr) {
    std::uintptr_t at = OffsetOf(p) - kHeader, end = at + ((n + kHeader + 1) & ~std::size_t{1});
    std::uintptr_t old_end = at + TextSize(owner);
    if (old_end == Top() && end <= kHeapEnd) {
      heap_top = reinterpret_cast<char*>(end);
      return p;
    }
    if (end <= old_end) return Shrink(p, end, old_end);
  }
  void* block = TextBlock(owner, n);
  if (block == nullptr && (carried == nullptr || (block = Gathered(owner, n, *carried)) == nullptr)) return nullptr;
  NoteOwner(static_cast<char*>(block), &owner);
  return static_cast<char*>(block);
}
#pragma GCC diagnostic pop

void ReleaseText(TextOwner& owner) {
  BlockOf(owner.data)->size = TextSize(owner);
  free(owner.data);
}
}  // namespace dos
