#include "runtime/text.hpp"

#include <algorithm>
#include <cstring>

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

void Text::Drop() noexcept {
  if (size_ != 0) string_space::Release(string_space::Occupied(size_));
  Pool().Put(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void Text::Reserve(std::size_t n) {
  if (Pool().Exact()) {
    data_ = Pool().Resize(data_, n, capacity_);
    return;
  }
  ReservePooled(n);
}

void Text::ReservePooled(std::size_t n) {
  std::uint32_t capacity = 0;
  char* block = Pool().Get(n, capacity);
  if (size_ != 0) std::memcpy(block, data_, size_);
  if (data_ != nullptr) Pool().Put(data_, capacity_);
  data_ = block;
  capacity_ = capacity;
}

bool Text::ExactBlocks() noexcept { return Pool().Exact(); }

// Where blocks are exact (DOS), a text's block is only as large as the
// string space counts it: a text that got shorter gives the rest back.
void Text::Fit() noexcept {
  if (capacity_ != size_ && Pool().Exact()) FitExactly();
}

void Text::FitExactly() noexcept {
  if (size_ == 0) {
    Pool().Put(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  data_ = Pool().Resize(data_, size_, capacity_);
}

Text Text::Allocate(std::size_t n, Where where) {
  Text t;
  if (n == 0) return t;
  string_space::Claim(string_space::Occupied(n), kOutOfStringSpace, where);
  t.data_ = Pool().Get(n, t.capacity_);
  t.size_ = static_cast<std::uint32_t>(n);
  return t;
}

Text Text::Make(std::string_view bytes, Where where) {
  Text t = Allocate(bytes.size(), where);
  if (!bytes.empty()) std::memcpy(t.data_, bytes.data(), bytes.size());
  return t;
}

void Text::AssignBytes(std::string_view bytes) {
  Run& run = ThisRun();
  run.space_used += string_space::Occupied(bytes.size()) - string_space::Occupied(size_);
  if (bytes.size() > capacity_) {
    size_ = 0;
    Reserve(bytes.size());
  }
  std::memmove(data_, bytes.data(), bytes.size());
  size_ = static_cast<std::uint32_t>(bytes.size());
  Fit();
}

// Makes t[begin, begin + count) as a new text and releases t. The new
// text is claimed while t still exists, so the peak is that of a copy.
[[gnu::always_inline]] inline Text Adjust(Text&& t, std::size_t begin, std::size_t count, Where where) {
  if (begin == 0 && count == t.size_) {
    // The same bytes: the new text is claimed while t still holds its own,
    // then t's room is given back; the block stays where it is.
    string_space::Claim(string_space::Occupied(count), kOutOfStringSpace, where);
    string_space::Release(string_space::Occupied(count));
    return std::move(t);
  }
  if (count > 0) string_space::Claim(string_space::Occupied(count), kOutOfStringSpace, where);
  Text result(std::move(t));
  if (result.size_ != 0) string_space::Release(string_space::Occupied(result.size_));
  if (begin != 0 && count != 0) std::memmove(result.data_, result.data_ + begin, count);
  result.size_ = static_cast<std::uint32_t>(count);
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
  Text t = Text::Allocate(a.size() + b.size(), where);
  if (!a.empty()) std::memcpy(t.data_, a.data(), a.size());
  if (!b.empty()) std::memcpy(t.data_ + a.size(), b.data(), b.size());
  return t;
}

void Text::Append(std::string_view b, Where where) {
  std::size_t old = size_;
  if (old + b.size() > static_cast<std::size_t>(kMaxTextLength)) Illegal(where);
  if (old == 0) {
    *this = Cat(View(), b, where);
    return;
  }
  string_space::Claim(string_space::Occupied(old + b.size()), kOutOfStringSpace, where);
  if (old + b.size() > capacity_) Reserve(old + b.size());
  if (!b.empty()) std::memcpy(data_ + old, b.data(), b.size());
  size_ = static_cast<std::uint32_t>(old + b.size());
  string_space::Release(string_space::Occupied(old));
}

// The stored text keeps its bytes and its size until the chain ends, so a
// chain that fails part way leaves it as it was.
Text::Chain Text::BeginChain(std::size_t total) {
  total = std::min(total, static_cast<std::size_t>(kMaxTextLength));
  if (total > capacity_) Reserve(total);
  return Chain{size_, size_, false};
}

void Text::StepChain(Chain& chain, std::string_view part, Where where) {
  std::size_t length = chain.length + part.size();
  if (length > static_cast<std::size_t>(kMaxTextLength)) Illegal(where);
  string_space::Claim(string_space::Occupied(length), kOutOfStringSpace, where);
  if (chain.partial) string_space::Release(string_space::Occupied(chain.length));
  if (!part.empty()) std::memcpy(data_ + chain.length, part.data(), part.size());
  chain.length = static_cast<std::uint32_t>(length);
  chain.partial = true;
}

void Text::EndChain(const Chain& chain) {
  if (!chain.partial) return;
  string_space::Release(string_space::Occupied(chain.old));
  size_ = chain.length;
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
  UpperInPlace(u.data_, u.size_);
  return u;
}
Text Upper(Text&& t, Where where) {
  Text u = Adjust(std::move(t), 0, t.View().size(), where);
  UpperInPlace(u.data_, u.size_);
  return u;
}

Text Repeat(int n, std::string_view t, Where where) {
  if (t.empty() || n < 0) Illegal(where);
  if (n > kMaxTextLength) Illegal(where);
  Text r = Text::Allocate(static_cast<std::size_t>(n), where);
  if (n > 0) std::memset(r.data_, t[0], static_cast<std::size_t>(n));
  return r;
}

Text Copy(std::string_view t, Where where) { return Text::Make(t, where); }

}  // namespace varno
