// Reading lines: the end-of-data rule, CR, LF, NUL and Ctrl-Z.
#include <string>

#include "runtime/channel_table.hpp"
#include "runtime/channels.hpp"
#include "runtime/platform.hpp"
#include "runtime/run_end.hpp"

namespace varno {

namespace {
constexpr int kEnd = -1;
constexpr unsigned char kCr = 0x0D, kLf = 0x0A, kNul = 0x00, kCtrlZ = 0x1A;
constexpr std::size_t kPiece = 255;

bool Refill(Channel& c) {
  std::uint16_t got = 0;
  dos::Status st = Platform().Read(c.handle, c.buffer.data(), static_cast<std::uint16_t>(c.BufferSize()), got);
  if (st) FatalError(c.char_device ? 57 : IsSharingError(st) ? 70 : 75);
  c.pos = 0;
  c.filled = got;
  if (got == 0) c.at_end = true;
  return got > 0;
}

Channel& Readable(int number, std::int16_t wrong_mode) {
  Channel* c = FindChannel(number);
  if (c == nullptr) FatalError(52);
  if (c->mode != Mode::Input) FatalError(wrong_mode);
  return *c;
}
}  // namespace

int NextByte(Channel& c) {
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

void PutBack(Channel& c) { --c.pos; }

std::int16_t AtEnd(int channel, Where where) {
  Call call(where);
  Channel& c = Readable(channel, 54);
  if (NextByte(c) == kEnd) return -1;
  PutBack(c);
  return 0;
}

Text ReadLine(int channel, Where where) {
  Call call(where);
  Channel& c = Readable(channel, 62);
  int b = NextByte(c);
  if (b == kEnd) FatalError(62);

  // The line is gathered in pieces of 255 characters, joined one by one.
  static std::string piece;
  piece.clear();
  Text line;
  auto store = [&](int byte) {
    piece.push_back(static_cast<char>(byte));
    if (piece.size() < kPiece) return;
    Text joined = Text::Make(piece, where);
    line = line.Length() == 0 ? std::move(joined) : Cat(std::move(line), joined, where);
    piece.clear();
  };

  bool after_lf = false;  // in a run of LFs, a CR is stored too
  for (; b != kEnd; b = NextByte(c)) {
    if (after_lf) {
      if (b == kLf) {
        store(b);
        continue;
      }
      after_lf = false;
      if (b == kCr) {
        store(b);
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
    if (b == kLf) after_lf = true;
    if (b != kNul) store(b);
  }
  if (!piece.empty()) {
    Text joined = Text::Make(piece, where);
    line = line.Length() == 0 ? std::move(joined) : Cat(std::move(line), joined, where);
  }
  return line;
}

}  // namespace varno
