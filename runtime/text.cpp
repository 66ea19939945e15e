#include "runtime/text.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "dos/names.hpp"
#include "runtime/run.hpp"

namespace varno {

namespace string_space {
std::uint32_t Size() { return ThisRun().space_size; }
std::uint32_t Used() { return ThisRun().space_used; }
std::uint32_t& Account() { return ThisRun().space_used; }
void Claim(std::uint32_t n, std::int16_t error, Where where) {
  Run& run = ThisRun();
  if (n > run.space_size - run.space_used) FatalError(error, where);
  if (watch != nullptr) watch(run.space_used, n);
  run.space_used += n;
}
void Release(std::uint32_t n) {
  Run& run = ThisRun();
  if (n > run.space_used) FatalError(kStringSpaceCorrupt, Where::current());
  run.space_used -= n;
}
}  // namespace string_space

namespace {
[[noreturn]] void Illegal(Where where) { FatalError(kIllegalFunctionCall, where); }
TextPool& Pool() { return ThisRun().pool; }
}  // namespace

// A heap that moves texts reads and sets b_ as the text's owner.
static_assert(std::is_standard_layout_v<Text> && sizeof(Text) == sizeof(dos::TextOwner));

void Text::Drop() noexcept {
  if (b_.size != 0) string_space::Release(string_space::Occupied(b_.size));
  Pool().Put(b_);
  b_.data = nullptr;
  b_.size = b_.capacity = 0;
}

// An exact block for n bytes: at once where the heap has room for it,
// else with the texts gathered, the views carried (the caller's, and
// those of the statements under way).
[[gnu::noinline]] bool Text::PlaceGathered(dos::TextOwner& owner, std::size_t n, std::string_view* a,
                                           std::string_view* b) {
  Carry keep_a(a), keep_b(b);
  return Pool().Resize(owner, n, &carried_views) != nullptr;
}
[[gnu::always_inline]] inline bool Text::Place(dos::TextOwner& owner, std::size_t n, std::string_view* a,
                                               std::string_view* b) {
  return Pool().Resize(owner, n, nullptr) != nullptr || PlaceGathered(owner, n, a, b);
}

bool Text::Reserve(std::size_t n, std::string_view* keep) {
  if (Pool().Exact()) return Place(b_, n, keep);
  ReservePooled(n);
  return true;
}

void Text::Reserve(std::size_t n) {
  if (!Pool().Exact()) return ReservePooled(n);
  if (!Place(b_, n)) NoRoom();
}

void Text::NoRoom(Where where) { FatalError(kOutOfMemory, where); }
void Text::NoRoom() { NoRoom(Where::current()); }

void Text::ReservePooled(std::size_t n) {
  std::uint32_t capacity = 0;
  char* block = Pool().Get(n, capacity);
  if (b_.size != 0) std::memcpy(block, b_.data, b_.size);
  if (b_.data != nullptr) Pool().Put(b_.data, b_.capacity);
  b_.data = block;
  b_.capacity = capacity;
}

bool Text::ExactBlocks() noexcept { return Pool().Exact(); }

// Where blocks are exact (DOS), a text's block is only as large as the
// string space counts it: a text that got shorter gives the rest back.
void Text::Fit() noexcept {
  if (b_.capacity != b_.size && Pool().Exact()) FitExactly();
}

void Text::FitExactly() noexcept {
  if (b_.size == 0) {
    Pool().Put(b_);
    b_.data = nullptr;
    b_.capacity = 0;
    return;
  }
  Pool().Resize(b_, b_.size, nullptr);  // a block that gets shorter stays where it is
}

Text Text::Allocate(std::size_t n, Where where, std::string_view* a, std::string_view* b) {
  Text t;
  if (n == 0) return t;
  string_space::Claim(string_space::Occupied(n), kOutOfStringSpace, where);
  if (!Pool().Exact())
    t.b_.data = Pool().Get(n, t.b_.capacity);
  else if (!Place(t.b_, n, a, b))
    FatalError(kOutOfMemory, where);
  t.b_.size = static_cast<std::uint32_t>(n);
  return t;
}

Text Text::Make(std::string_view bytes, Where where) {
  Text t = Allocate(bytes.size(), where, &bytes);
  if (!bytes.empty()) std::memcpy(t.b_.data, bytes.data(), bytes.size());
  return t;
}

void Text::AssignBytes(std::string_view bytes) {
  Run& run = ThisRun();
  run.space_used += string_space::Occupied(bytes.size()) - string_space::Occupied(b_.size);
  if (bytes.size() > b_.capacity) {
    b_.size = 0;
    if (!Reserve(bytes.size(), &bytes)) NoRoom();  // a statement of the runtime's
  }
  std::memmove(b_.data, bytes.data(), bytes.size());
  b_.size = static_cast<std::uint32_t>(bytes.size());
  Fit();
}

// Makes t[begin, begin + count) as a new text and releases t. The new
// text is claimed while t still exists, so the peak is that of a copy.
[[gnu::always_inline]] inline Text Adjust(Text&& t, std::size_t begin, std::size_t count, Where where) {
  if (begin == 0 && count == t.b_.size) {
    // The same bytes: the new text is claimed while t still holds its own,
    // then t's room is given back; the block stays where it is.
    string_space::Claim(string_space::Occupied(count), kOutOfStringSpace, where);
    string_space::Release(string_space::Occupied(count));
    return std::move(t);
  }
  if (count > 0) string_space::Claim(string_space::Occupied(count), kOutOfStringSpace, where);
  Text result(std::move(t));
  if (result.b_.size != 0) string_space::Release(string_space::Occupied(result.b_.size));
  if (begin != 0 && count != 0) std::memmove(result.b_.data, result.b_.data + begin, count);
  result.b_.size = static_cast<std::uint32_t>(count);
  result.Fit();
  return result;
}

std::int16_t Len(std::string_view t) { return static_cast<std::int16_t>(t.size()); }

Text Chr(int code, Where where) {
  if (code < 0 || code > 255) Illegal(where);
  char c = static_cast<char>(code);
  return Text::Make(std::string_view(&c, 1), where);
}

Text Cat(std::string_view a, std::string_view b, Where where) {
  if (a.size() + b.size() > static_cast<std::size_t>(kMaxTextLength)) Illegal(where);
  Text t = Text::Allocate(a.size() + b.size(), where, &a, &b);
  if (!a.empty()) std::memcpy(t.b_.data, a.data(), a.size());
  if (!b.empty()) std::memcpy(t.b_.data + a.size(), b.data(), b.size());
  return t;
}

void Text::Append(std::string_view b, Where where) {
  std::size_t old = b_.size;
  if (old + b.size() > static_cast<std::size_t>(kMaxTextLength)) Illegal(where);
  if (old == 0) {
    *this = Cat(View(), b, where);
    return;
  }
  string_space::Claim(string_space::Occupied(old + b.size()), kOutOfStringSpace, where);
  if (old + b.size() > b_.capacity && !Reserve(old + b.size(), &b)) NoRoom(where);
  if (!b.empty()) std::memcpy(b_.data + old, b.data(), b.size());
  b_.size = static_cast<std::uint32_t>(old + b.size());
  string_space::Release(string_space::Occupied(old));
}

// The stored text keeps its bytes and its size until the chain ends, so a
// chain that fails part way leaves it as it was.
// Where the heap has no room for the whole chain, its steps are still
// claimed, so that the chain stops where the string space runs out, as
// its concatenations would; the stored text is left as it was.
Text::Chain Text::BeginChain(std::size_t total) {
  total = std::min(total, static_cast<std::size_t>(kMaxTextLength));
  bool room = total <= b_.capacity || (Pool().Exact() ? Place(b_, total) : Reserve(total, nullptr));
  return Chain{b_.size, b_.size, false, room};
}

void Text::StepChain(Chain& chain, std::string_view part, Where where) {
  std::size_t length = chain.length + part.size();
  if (length > static_cast<std::size_t>(kMaxTextLength)) Illegal(where);
  string_space::Claim(string_space::Occupied(length), kOutOfStringSpace, where);
  if (chain.partial) string_space::Release(string_space::Occupied(chain.length));
  if (chain.room && !part.empty()) std::memcpy(b_.data + chain.length, part.data(), part.size());
  chain.length = static_cast<std::uint32_t>(length);
  chain.partial = true;
}

void Text::EndChain(const Chain& chain, Where where) {
  if (!chain.room) FatalError(kOutOfMemory, where);  // the steps all fit the count, the heap did not
  if (!chain.partial) return;
  string_space::Release(string_space::Occupied(chain.old));
  b_.size = chain.length;
}

Text Cat(Text&& a, std::string_view b, Where where) {
  Text t(std::move(a));
  t.Append(b, where);
  return t;
}

Text Mid(std::string_view t, int start, int count, Where where) {
  if (count < 0 || start < 1) Illegal(where);
  if (count == 0 || static_cast<std::size_t>(start) > t.size()) return Text();
  return Text::Make(t.substr(start - 1, count), where);
}

Text Left(std::string_view t, int n, Where where) {
  if (n < 0) Illegal(where);
  return Text::Make(t.substr(0, n), where);
}

Text Right(std::string_view t, int n, Where where) {
  if (n < 0) Illegal(where);
  std::size_t k = std::min<std::size_t>(n, t.size());
  return Text::Make(t.substr(t.size() - k), where);
}

std::int16_t FindFrom(int start, std::string_view t, std::string_view p, Where where) {
  if (start < 1) Illegal(where);
  if (t.empty() || static_cast<std::size_t>(start) > t.size()) return 0;
  std::size_t at = p.size() == 1 ? t.find(p[0], start - 1) : t.find(p, start - 1);
  return at == std::string_view::npos ? 0 : static_cast<std::int16_t>(at + 1);
}

std::int16_t Find(std::string_view t, std::string_view p) { return FindFrom(1, t, p, Where::current()); }

namespace {
std::size_t LeadingSpaces(std::string_view t) { return t.size() - WithoutLeadingSpaces(t).size(); }
std::size_t TrailingSpaces(std::string_view t) { return t.size() - WithoutTrailingSpaces(t).size(); }
bool HasLower(std::string_view t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return dos::UpperAscii(c) != c; });
}
void UpperInPlace(char* bytes, std::size_t n) {
  if (HasLower(std::string_view(bytes, n)))
    for (std::size_t i = 0; i < n; ++i) bytes[i] = dos::UpperAscii(bytes[i]);
}
}  // namespace

Text TrimLeft(std::string_view t, Where where) { return Text::Make(t.substr(LeadingSpaces(t)), where); }
Text TrimLeft(Text&& t, Where where) {
  std::size_t k = LeadingSpaces(t);
  return Adjust(std::move(t), k, t.View().size() - k, where);
}
Text TrimRight(std::string_view t, Where where) { return Text::Make(t.substr(0, t.size() - TrailingSpaces(t)), where); }
Text TrimRight(Text&& t, Where where) { return Adjust(std::move(t), 0, t.View().size() - TrailingSpaces(t), where); }

Text Upper(std::string_view t, Where where) {
  Text u = Text::Make(t, where);
  UpperInPlace(u.b_.data, u.b_.size);
  return u;
}
Text Upper(Text&& t, Where where) {
  Text u = Adjust(std::move(t), 0, t.View().size(), where);
  UpperInPlace(u.b_.data, u.b_.size);
  return u;
}

Text Repeat(int n, std::string_view t, Where where) {
  if (t.empty() || n < 0) Illegal(where);
  if (n > kMaxTextLength) Illegal(where);
  char c = t[0];  // before the new text is made, which may move t's bytes
  Text r = Text::Allocate(static_cast<std::size_t>(n), where);
  if (n > 0) std::memset(r.b_.data, c, static_cast<std::size_t>(n));
  return r;
}

Text Copy(std::string_view t, Where where) { return Text::Make(t, where); }

}  // namespace varno
