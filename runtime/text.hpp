// Texts: byte strings of 0 to 32,767 characters that share one string space.
//
// Contract: a text is a value. Every primitive that makes a text makes a new
// one and leaves its arguments unchanged; a Text&& argument is taken over and
// released when the result exists. Lengths and positions are 16-bit and count
// from 1. A primitive never returns an error: a bad argument ends the run with
// "Illegal function call", a new text that does not fit the string space
// with "Out of string space", both through FatalError, which never returns.
// Literals and std::string_view arguments are constants: they live outside
// the string space. Texts exist only while a run does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dos/dos.hpp"
#include "runtime/where.hpp"

namespace varno {

inline constexpr std::int16_t kMaxTextLength = 32767;

// The shared data area of the run: texts and open channels take from it.
namespace string_space {
inline constexpr std::uint32_t kNormalSize = 60394;
// A text of n characters occupies n rounded up to even, plus 2.
constexpr std::uint32_t Occupied(std::size_t n) {
  return n == 0 ? 0 : static_cast<std::uint32_t>(((n + 1) & ~std::size_t{1}) + 2);
}
std::uint32_t Size();
std::uint32_t Used();
std::uint32_t& Account();  // what is used, for the primitives to keep
// Takes n bytes, or ends the run with `error` when they do not fit.
void Claim(std::uint32_t n, std::int16_t error, Where where);
// Gives n bytes back; more than is held means a text lost track of its
// owner, "String space corrupt".
void Release(std::uint32_t n);
// For the tests' account of the space: told of every claim that fits, with
// what was held before it. The program sets none.
inline void (*watch)(std::uint32_t used, std::uint32_t n) = nullptr;
}  // namespace string_space

class Text {
 public:
  Text() noexcept = default;
  Text(Text&& other) noexcept : b_(other.b_) {
    other.b_.data = nullptr;
    other.b_.size = other.b_.capacity = 0;
    Moved();
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      if (b_.data != nullptr) Drop();
      b_.data = other.b_.data;
      b_.size = other.b_.size;
      b_.capacity = other.b_.capacity;
      other.b_.data = nullptr;
      other.b_.size = other.b_.capacity = 0;
      Moved();
    }
    return *this;
  }
  Text(const Text&) = delete;  // storing a copy is Copy(), which can fail
  Text& operator=(const Text&) = delete;
  ~Text() {
    if (b_.data != nullptr) Drop();
  }

  std::int16_t Length() const noexcept { return static_cast<std::int16_t>(b_.size); }
  std::string_view View() const noexcept { return {b_.data, b_.size}; }
  operator std::string_view() const noexcept { return View(); }

  // A new text of these bytes (at most 32,767 of them).
  static Text Make(std::string_view bytes, Where where = Where::current());

  // In place, for a caller that has made sure that the string space holds
  // every step of the primitives it stands in for: the bytes, and the
  // account of the space, that those primitives would leave.
  // The common cases are made here, inline: an empty text assigned, room
  // that the block already has, a text grown into its block.
  void Assign(std::string_view bytes) {  // *this = Copy(bytes)
    if (!bytes.empty()) return AssignBytes(bytes);
    string_space::Account() -= string_space::Occupied(b_.size);
    b_.size = 0;
    if (b_.capacity != 0 && ExactBlocks()) FitExactly();
  }
  // *this = Cat(std::move(*this), the n bytes written at Room(n) or more).
  char* Room(std::size_t n) {  // the bytes after the text's own, at least n of them
    if (b_.size + n > b_.capacity) Reserve(b_.size + n);
    return b_.data + b_.size;
  }
  void Grow(std::size_t n) {
    string_space::Account() += string_space::Occupied(b_.size + n) - string_space::Occupied(b_.size);
    b_.size = static_cast<std::uint32_t>(b_.size + n);
    if (b_.capacity != b_.size && ExactBlocks()) FitExactly();
  }

 private:
  void AssignBytes(std::string_view bytes);
  static bool ExactBlocks() noexcept;  // the run's blocks are exact (DOS): see Fit
  void Drop() noexcept;                // gives back the block and the room of a text that has one
  // *this = *this + b, in place: the new text is claimed while the old one
  // still exists, and the old one is released once the new one is made.
  void Append(std::string_view b, Where where);
  template <class... Parts>
  friend struct Join;
  template <class... Parts>
  friend struct Extend;
  // The steps of Extend{}: Begin makes room for `total` bytes, Step claims one
  // partial result and writes its new bytes, End stores the last one.
  struct Chain {
    std::uint32_t old = 0, length = 0;
    bool partial = false;  // a partial result exists besides the stored text
    bool room = true;      // the stored text's block holds the whole chain
  };
  Chain BeginChain(std::size_t total);
  void StepChain(Chain& chain, std::string_view part, Where where);
  void EndChain(const Chain& chain, Where where);
  bool Holds(std::string_view v) const {
    return b_.data != nullptr && v.data() >= b_.data && v.data() < b_.data + b_.capacity;
  }
  // A larger block for n bytes, keeping what is there, keep carried; false
  // where the heap has no room for it even gathered (NoRoom ends the run).
  [[nodiscard]] bool Reserve(std::size_t n, std::string_view* keep);
  void Reserve(std::size_t n);  // the same, or the run ends (NoRoom)
  [[noreturn]] static void NoRoom(Where where);
  [[noreturn]] static void NoRoom();  // at the runtime's own address
  static bool Place(dos::TextOwner& owner, std::size_t n, std::string_view* a = nullptr, std::string_view* b = nullptr);
  static bool PlaceGathered(dos::TextOwner& owner, std::size_t n, std::string_view* a, std::string_view* b);
  [[gnu::noinline]] void ReservePooled(std::size_t n);  // the same from blocks kept for reuse
  void Fit() noexcept;                                  // exact blocks: the block no larger than the text
  [[gnu::noinline]] void FitExactly() noexcept;         // the same, for a block that is larger
  // n bytes to fill, claimed; a and b are carried.
  static Text Allocate(std::size_t n, Where where, std::string_view* a = nullptr, std::string_view* b = nullptr);
  friend Text Cat(std::string_view a, std::string_view b, Where where);
  friend Text Cat(Text&& a, std::string_view b, Where where);
  friend Text Adjust(Text&& t, std::size_t begin, std::size_t count, Where where);
  friend Text Upper(std::string_view t, Where where);
  friend Text Upper(Text&& t, Where where);
  friend Text Repeat(int n, std::string_view t, Where where);

  // Where a heap moves texts, a text that moves tells its block so.
  void Moved() noexcept {
    if (b_.data != nullptr && dos::texts_move) dos::NoteOwner(b_.data, &b_);
  }

  // The bytes live in blocks of the run's text pool, reused from text to
  // text; the block is b_'s (dos/text_heap.hpp).
  dos::TextOwner b_{nullptr, 0, 0};
};

// A view of text bytes carried across the requests for room of its scope:
// where the heap moves texts to gather free space, the view moves with
// its bytes. For views that must outlive the making of another text (a
// null view is none).
inline dos::CarriedViews carried_views;
class Carry {
 public:
  explicit Carry(std::string_view& view) noexcept : Carry(&view) {}
  explicit Carry(std::string_view* view) noexcept { carried_views.views[carried_views.count++] = view; }
  ~Carry() { --carried_views.count; }
  Carry(const Carry&) = delete;
  Carry& operator=(const Carry&) = delete;
};

std::int16_t Len(std::string_view t);
Text Chr(int code, Where where = Where::current());
Text Cat(std::string_view a, std::string_view b, Where where = Where::current());
Text Cat(Text&& a, std::string_view b, Where where = Where::current());
Text Mid(std::string_view t, int start, int count, Where where = Where::current());
Text Left(std::string_view t, int n, Where where = Where::current());
Text Right(std::string_view t, int n, Where where = Where::current());
std::int16_t FindFrom(int start, std::string_view t, std::string_view p, Where where = Where::current());
std::int16_t Find(std::string_view t, std::string_view p);
Text TrimLeft(std::string_view t, Where where = Where::current());
Text TrimLeft(Text&& t, Where where = Where::current());
Text TrimRight(std::string_view t, Where where = Where::current());
Text TrimRight(Text&& t, Where where = Where::current());
Text Upper(std::string_view t, Where where = Where::current());
Text Upper(Text&& t, Where where = Where::current());
Text Repeat(int n, std::string_view t, Where where = Where::current());
// The views that TrimLeft and TrimRight make their texts of.
inline std::string_view WithoutLeadingSpaces(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  return std::string_view(t.data() + i, t.size() - i);
}
inline std::string_view WithoutTrailingSpaces(std::string_view t) {
  std::size_t n = t.size();
  while (n > 0 && t[n - 1] == ' ') --n;
  return std::string_view(t.data(), n);
}
// Equality of a text just made with a view carried across its making: the
// view is read once the text exists.
inline bool SameBytes(const Text& made, const std::string_view& carried) { return made.View() == carried; }

// Storing a copy of t.
Text Copy(std::string_view t, Where where = Where::current());

// A chain of concatenations, joined left to right: Join(a, b, c) is
// (a + b) + c. Each step needs room for its result while its operands
// exist, so extending a stored text needs the old text and two partial
// results at once. A statement that names its address puts it first:
// Join(where, a, b, c), and so for Extend.
template <class... Parts>
struct Join {
  Text text;
  Join(Parts&&... parts, Where where = Where::current()) { Build(where, std::forward<Parts>(parts)...); }
  Join(Where where, Parts&&... parts) { Build(where, std::forward<Parts>(parts)...); }
  operator Text() && { return std::move(text); }

 private:
  template <class First, class Second, class... Rest>
  void Build(Where where, First&& first, Second&& second, Rest&&... rest) {
    if constexpr (std::is_same_v<std::remove_cvref_t<First>, Text> && !std::is_lvalue_reference_v<First>) {
      text = Cat(std::move(first), std::string_view(second), where);
    } else {
      text = Cat(std::string_view(first), std::string_view(second), where);
    }
    (text.Append(std::string_view(rest), where), ...);
  }
};
template <class... Parts>
Join(Parts&&...) -> Join<Parts...>;
template <class... Parts>
Join(Where, Parts&&...) -> Join<Parts...>;

// Target = Join(Target, parts...), written Extend{Target, parts...}: the
// same chain, each partial result claimed while the stored text and the
// partial before it exist, but the bytes go straight into the stored text.
template <class... Parts>
struct Extend {
  Extend(Text& target, Parts&&... parts, Where where = Where::current()) { Build(where, target, parts...); }
  Extend(Where where, Text& target, Parts&&... parts) { Build(where, target, parts...); }

 private:
  static void Build(Where where, Text& target, Parts&... parts) {
    if ((target.Holds(std::string_view(parts)) || ...)) {  // a part in the target's own bytes
      target = Join<Text&, Parts...>(target, std::forward<Parts>(parts)..., where);
      return;
    }
    Text::Chain chain = target.BeginChain((std::string_view(parts).size() + ... + target.View().size()));
    (target.StepChain(chain, std::string_view(parts), where), ...);
    target.EndChain(chain, where);
  }
};
template <class... Parts>
Extend(Text&, Parts&&...) -> Extend<Parts...>;
template <class... Parts>
Extend(Where, Text&, Parts&&...) -> Extend<Parts...>;

}  // namespace varno
