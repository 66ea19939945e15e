// Reading lines: the end-of-data rule, CR, LF, NUL and Ctrl-Z.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/channel_table.hpp"
#include "runtime/channels.hpp"
#include "runtime/run.hpp"
#include "runtime/scan.hpp"

namespace varno {

namespace {
constexpr int kEnd = -1;
constexpr unsigned char kCr = 0x0D, kLf = 0x0A, kNul = 0x00, kCtrlZ = 0x1A;
constexpr std::size_t kPiece = kReadPiece;

// Bytes that end a line, drop out of it, or may end the data: all below 32.
constexpr std::uint32_t kSpecials = 1u << kCr | 1u << kLf | 1u << kNul | 1u << kCtrlZ;
constexpr bool IsSpecial(unsigned char b) { return b < 32 && (kSpecials >> b & 1); }

// The end of the run of ordinary bytes in buffer[from, to). Every special
// byte is below 0x20: the scan stops at each such byte, and a tab or
// another control byte is ordinary.
[[gnu::always_inline]] inline std::size_t OrdinaryRun(const unsigned char* buffer, std::size_t from, std::size_t to) {
  for (;;) {
    std::size_t at = from + scan::FirstControl(buffer + from, to - from);
    if (at == to || IsSpecial(buffer[at])) return at;
    from = at + 1;
  }
}

bool Refill(Channel& c) {
  std::uint16_t got = 0;
  dos::Status st = Platform().Read(c.handle, c.buffer.get(), static_cast<std::uint16_t>(c.BufferSize()), got);
  if (st) FatalError(c.char_device ? kDeviceIoError : DeniedError());
  c.pos = 0;
  c.filled = got;
  ++c.fills;
  if (got == 0) c.at_end = true;
  return got > 0;
}

// The next byte, or kEnd at the end of the data.
inline int NextByte(Channel& c) {
  if (c.at_end) return kEnd;
  if (c.pos == c.filled && !Refill(c)) return kEnd;
  unsigned char b = c.buffer[c.pos];
  // On a file a Ctrl-Z ends the data; it is not consumed.
  if (b == kCtrlZ && !c.char_device) {
    c.at_end = true;
    return kEnd;
  }
  ++c.pos;
  return b;
}

// Returns the byte just taken, for the next read to take again.
inline void PutBack(Channel& c) { --c.pos; }

Channel& Readable(int number, std::int16_t wrong_mode) {
  Channel* c = FindChannel(number);
  if (c == nullptr) FatalError(kBadFileNameOrNumber);
  if (c->mode != Mode::Input) FatalError(wrong_mode);
  return *c;
}
}  // namespace

std::int16_t AtEnd(int channel, Where where) {
  Call call(where);
  Channel& c = Readable(channel, kBadFileMode);
  if (NextByte(c) == kEnd) return -1;
  PutBack(c);
  return 0;
}

Text ReadLine(int channel, Where where) {
  Call call(where);
  Channel& c = Readable(channel, kInputPastEndOfFile);
  int b = NextByte(c);
  if (b == kEnd) FatalError(kInputPastEndOfFile);

  // The line is gathered in pieces of 255 characters, joined one by one.
  char piece[kPiece];
  std::size_t held = 0;
  Text line;
  auto join = [&] {
    Text joined = Text::Make(std::string_view(piece, held), where);
    if (line.Length() == 0)  // one move, as a text that moves tells its block
      line = std::move(joined);
    else
      line = Cat(std::move(line), joined, where);
    held = 0;
  };
  auto store = [&](const unsigned char* bytes, std::size_t n) {
    while (n > 0) {
      std::size_t take = std::min(n, kPiece - held);
      std::memcpy(piece + held, bytes, take);
      held += take;
      bytes += take;
      n -= take;
      if (held == kPiece) join();
    }
  };

  bool after_lf = false;  // in a run of LFs, a CR is stored too
  for (; b != kEnd; b = NextByte(c)) {
    unsigned char byte = static_cast<unsigned char>(b);
    if (after_lf) {
      if (b == kLf) {
        store(&byte, 1);
        continue;
      }
      after_lf = false;
      if (b == kCr) {
        store(&byte, 1);
        continue;
      }
    }
    if (b == kCr) {
      if (c.device == Device::None) {
        int next = NextByte(c);
        if (next != kEnd && next != kLf) PutBack(c);
      }
      break;
    }
    if (b == kLf) {
      after_lf = true;
      store(&byte, 1);
      continue;
    }
    if (b == kNul) continue;
    // The ordinary bytes that follow in the buffer go in one step.
    std::size_t run = OrdinaryRun(c.buffer.get(), c.pos, c.filled);
    store(c.buffer.get() + c.pos - 1, run - c.pos + 1);
    c.pos = run;
  }
  if (held > 0) join();
  return line;
}

InputWindow::InputWindow(int channel) : channel_(FindChannel(channel)) {
  if (channel_ != nullptr && channel_->mode != Mode::Input) channel_ = nullptr;
  lines_ = channel_ != nullptr && !channel_->char_device;
}

std::string_view InputWindow::Ahead() {
  Channel* c = channel_;
  ahead_ = {};
  if (!lines_ || c->at_end) return {};
  std::size_t end = OrdinaryRun(c->buffer.get(), c->pos, c->filled);
  if (end + 1 >= c->filled || c->buffer[end] != kCr || c->buffer[end + 1] != kLf) return {};
  ahead_ = {reinterpret_cast<const char*>(c->buffer.get() + c->pos), end - c->pos};
  fills_ = c->fills;
  return ahead_;
}

void InputWindow::Pass(std::string_view line) {
  // A line that Ahead did not give last, or given before the channel moved,
  // would leave the channel in the middle of another one. The channel has
  // not moved while it is at the same place of the same block: only a new
  // block takes it back.
  if (line.data() == nullptr || line.data() != ahead_.data() || line.size() != ahead_.size() ||
      channel_->fills != fills_ || line.data() != reinterpret_cast<const char*>(channel_->buffer.get() + channel_->pos))
    std::abort();
  channel_->pos += line.size() + 2;
  ahead_ = {};
}

bool InputWindow::Held() const {
  Channel* c = channel_;
  return c != nullptr && !c->at_end && c->pos < c->filled && (c->buffer[c->pos] != kCtrlZ || c->char_device);
}

}  // namespace varno
