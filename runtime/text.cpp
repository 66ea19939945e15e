#include "runtime/text.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/run_end.hpp"

namespace varno {

namespace string_space {
namespace {
std::uint32_t size = kNormalSize;
std::uint32_t used = 0;
std::uint32_t generation = 1;
}  // namespace

void Reset(std::uint32_t new_size) {
  size = new_size;
  used = 0;
  ++generation;
}
std::uint32_t Size() { return size; }
std::uint32_t Used() { return used; }
std::uint32_t Generation() { return generation; }

void Claim(std::uint32_t n, std::int16_t error, Where where) {
  if (n > size - used) FatalError(error, where);
  used += n;
}

void Release(std::uint32_t n) {
  // Releasing more than is held means a text lost track of its owner.
  if (n > used) FatalError(kStringSpaceCorrupt, Where::current());
  used -= n;
}
}  // namespace string_space

namespace {
constexpr std::int16_t kIllegalCall = 5;
constexpr std::int16_t kOutOfStringSpace = 14;

[[noreturn]] void Illegal(Where where) { FatalError(kIllegalCall, where); }
}  // namespace

Text::Text(Text&& other) noexcept
    : bytes_(std::move(other.bytes_)), generation_(other.generation_) {
  other.bytes_.clear();
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    Drop();
    bytes_ = std::move(other.bytes_);
    generation_ = other.generation_;
    other.bytes_.clear();
  }
  return *this;
}

Text::~Text() { Drop(); }

void Text::Drop() noexcept {
  if (!bytes_.empty() && generation_ == string_space::Generation())
    string_space::Release(string_space::Occupied(bytes_.size()));
  bytes_.clear();
}

Text Text::Make(std::string_view bytes, Where where) {
  Text t;
  if (bytes.empty()) return t;
  string_space::Claim(string_space::Occupied(bytes.size()), kOutOfStringSpace, where);
  t.bytes_.assign(bytes);
  t.generation_ = string_space::Generation();
  return t;
}

// Makes t[begin, begin + count) as a new text and releases t. The new
// text is claimed while t still exists, so the peak is that of a copy.
Text Adjust(Text&& t, std::size_t begin, std::size_t count, Where where) {
  if (count > 0) string_space::Claim(string_space::Occupied(count), kOutOfStringSpace, where);
  Text result;
  result.bytes_ = std::move(t.bytes_);
  t.bytes_.clear();
  if (!result.bytes_.empty() && t.generation_ == string_space::Generation())
    string_space::Release(string_space::Occupied(result.bytes_.size()));
  if (count == 0) {
    result.bytes_.clear();
  } else {
    result.bytes_.erase(begin + count);
    result.bytes_.erase(0, begin);
    result.generation_ = string_space::Generation();
  }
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
  Text t;
  if (a.size() + b.size() == 0) return t;
  string_space::Claim(string_space::Occupied(a.size() + b.size()), kOutOfStringSpace, where);
  t.bytes_.reserve(a.size() + b.size());
  t.bytes_.append(a).append(b);
  t.generation_ = string_space::Generation();
  return t;
}

Text Cat(Text&& a, std::string_view b, Where where) {
  std::size_t old = a.bytes_.size();
  if (old + b.size() > static_cast<std::size_t>(kMaxTextLength)) Illegal(where);
  if (old == 0 || a.generation_ != string_space::Generation()) return Cat(a.View(), b, where);
  // The result is claimed while a still exists; a goes once it is made.
  string_space::Claim(string_space::Occupied(old + b.size()), kOutOfStringSpace, where);
  Text t;
  t.bytes_ = std::move(a.bytes_);
  a.bytes_.clear();
  t.bytes_.append(b);
  t.generation_ = a.generation_;
  string_space::Release(string_space::Occupied(old));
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
  std::size_t at = t.find(p, start - 1);
  return at == std::string_view::npos ? 0 : static_cast<std::int16_t>(at + 1);
}

std::int16_t Find(std::string_view t, std::string_view p) {
  return FindFrom(1, t, p, Where::current());
}

namespace {
std::size_t LeadingSpaces(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  return i;
}
std::size_t TrailingSpaces(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[t.size() - 1 - i] == ' ') ++i;
  return i;
}
bool HasLower(std::string_view t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
void UpperInPlace(std::string& bytes) {
  if (HasLower(bytes))
    for (char& c : bytes)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
}  // namespace

Text TrimLeft(std::string_view t, Where where) { return Text::Make(t.substr(LeadingSpaces(t)), where); }
Text TrimLeft(Text&& t, Where where) {
  std::size_t k = LeadingSpaces(t);
  return Adjust(std::move(t), k, t.View().size() - k, where);
}
Text TrimRight(std::string_view t, Where where) {
  return Text::Make(t.substr(0, t.size() - TrailingSpaces(t)), where);
}
Text TrimRight(Text&& t, Where where) {
  return Adjust(std::move(t), 0, t.View().size() - TrailingSpaces(t), where);
}

Text Upper(std::string_view t, Where where) {
  Text u = Text::Make(t, where);
  UpperInPlace(u.bytes_);
  return u;
}
Text Upper(Text&& t, Where where) {
  Text u = Adjust(std::move(t), 0, t.View().size(), where);
  UpperInPlace(u.bytes_);
  return u;
}

Text Repeat(int n, std::string_view t, Where where) {
  if (t.empty() || n < 0) Illegal(where);
  if (n > kMaxTextLength) Illegal(where);
  return Text::Make(std::string(static_cast<std::size_t>(n), t[0]), where);
}

Text Copy(std::string_view t, Where where) { return Text::Make(t, where); }

}  // namespace varno
