// The texts' heap of each build, part of the DOS-services interface
// (dos/dos.hpp includes it); the DOS build's heap includes it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dos {

// Texts whose blocks a heap may move to gather its free space together.
//
// Contract: a text's block is owned by one text object, whose first fields
// are a TextOwner. A heap that moves blocks finds each text block's owner
// from the block's own two bytes before it (the owner word), moves the bytes
// and sets the owner's data; it moves only text blocks, and only when a text
// asks for room that no free block holds. Views of text bytes that must live
// across such a request are carried: the heap sets each one that lies in a
// block it moves to the block's new place. Blocks of other kinds stay.

// The fields of a text that a heap reads and sets: the address of its bytes
// and the number of bytes its block was asked for.
struct TextOwner {
  char* data;
  std::uint32_t size;
  std::uint32_t capacity;
};

// The owner word of a text block: its owner's offset with bit 0 set, which
// tells it from a block's size (even) in the same two bytes. A heap that
// moves blocks has offsets of 16 bits.
inline void NoteOwner(char* data, const void* owner) {
  reinterpret_cast<std::uint16_t*>(data)[-1] = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(owner) | 1);
}

// The views carried across a text's request for room, innermost last.
struct CarriedViews {
  static constexpr int kMost = 8;
  std::string_view* views[kMost];
  int count = 0;
};

// The texts' heap of the build (exact blocks, dos/dos16/dos16_heap.cpp on
// DOS, dos/host_texts.cpp elsewhere). texts_move is true where it moves
// texts, and only there are owner words kept.
extern const bool texts_move;
// The owner's block for n bytes (1 to 32,767), its bytes kept, its old
// block (if any) given back; the owner's capacity is that of the old block
// until the call returns. Null where no free block holds it and carried is
// null, or where not even the gathered free space holds it: nothing is
// lost, though the texts may have moved. Null views are skipped.
char* ResizeText(TextOwner& owner, std::size_t n, CarriedViews* carried);
void ReleaseText(TextOwner& owner);

}  // namespace dos
