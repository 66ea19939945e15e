#include "runtime/channels.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dos/names.hpp"
#include "runtime/channel_table.hpp"
#include "runtime/run.hpp"

namespace varno {

namespace {
struct DeviceName {
  std::string_view name;
  Device device;
};
constexpr DeviceName kDevices[] = {
    {"KYBD", Device::Kybd}, {"SCRN", Device::Scrn}, {"CONS", Device::Cons},
    {"COM1", Device::Com1}, {"COM2", Device::Com2}, {"LPT1", Device::Lpt1},
    {"LPT2", Device::Lpt2}, {"LPT3", Device::Lpt3}, {"PIPE", Device::Pipe},
};

Device DeviceOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return Device::None;
  std::string four(name.substr(0, 4));
  for (char& c : four) c = dos::UpperAscii(c);
  for (const DeviceName& d : kDevices)
    if (four == d.name) return d.device;
  return Device::None;
}

// DOS memory for a serial device's buffers: its failures are reported
// like those of start-up.
void CheckDosMemory(dos::Status status) {
  if (status == dos::kArenaTrashed) StartUpFailure("DOS memory-arena error");
  if (status == dos::kNotEnoughMemory) FatalError(kOutOfMemory);
  if (status != 0) StartUpFailure("Far heap corrupt");
}

void OpenDevice(Channel& c, std::string_view settings) {
  bool output = c.mode == Mode::Output;
  switch (c.device) {
    case Device::Pipe: FatalError(kDeviceUnavailable);
    case Device::Kybd:
      if (c.mode != Mode::Input) FatalError(kBadFileMode);
      c.char_device = true;  // reads standard input, one byte at a time
      c.handle = 0;
      c.buffer = std::make_unique<unsigned char[]>(c.BufferSize());
      break;
    case Device::Scrn:
    case Device::Cons:
      if (!output) FatalError(kBadFileMode);
      break;
    case Device::Com1:
    case Device::Com2: {
      // No serial port answers here: the buffers are taken and given back,
      // and the port times out.
      std::uint16_t segment = 0;
      CheckDosMemory(Platform().AllocateMemory(64, segment));
      CheckDosMemory(Platform().FreeMemory(segment));
      FatalError(kDeviceTimeout);
    }
    default:  // the printers
      if (!output) FatalError(kBadFileMode);
      if (!settings.empty() && settings != "BIN") FatalError(kBadFileName);
      FatalError(kDeviceTimeout);
  }
  std::uint32_t need = string_space::Occupied(kChannelBlock);
  string_space::Claim(need, kOutOfMemory, Where::current());
  c.memory = need;
}

void Emit(Channel& c, std::string_view bytes) {
  if (c.device == Device::None) return WriteDisk(c, bytes);
  // The console: 0xFF would ask DOS for input, so it is skipped.
  if (std::find(bytes.begin(), bytes.end(), '\xFF') == bytes.end()) return ToConsole(bytes);
  std::string kept;
  for (char b : bytes)
    if (b != '\xFF') kept.push_back(b);
  ToConsole(kept);
}

Channel& Writable(int number) {
  Channel* c = FindChannel(number);
  if (c == nullptr) FatalError(kBadFileNameOrNumber);
  if (c->mode == Mode::Input) FatalError(kBadFileMode);
  return *c;
}

void Close(Channel& c) {
  ThisRun().under_way = &c;
  if (c.device == Device::None) CloseDisk(c);
  int number = c.number;
  ThisRun().under_way = nullptr;
  ForgetChannel(number);
}
// Where the channel of this number is in the list of open channels, or
// would go: the link to it, or to the first one of a lower number.
Channel** LinkOf(int number) {
  Channel** link = &ThisRun().channels;
  while (*link != nullptr && (*link)->number > number) link = &(*link)->next;
  return link;
}

// A line of this many bytes goes into the block being filled, and no further.
bool Fits(const Channel& c, std::size_t bytes) {
  return c.device == Device::None && c.mode != Mode::Input && !c.char_device && c.used + bytes <= kBlockSize;
}
}  // namespace

Channel* FindChannel(int number) {
  Channel* c = *LinkOf(number);
  return c != nullptr && c->number == number ? c : nullptr;
}

void DropChannel(Channel& c) {
  if (c.has_handle && c.handle >= dos::kFirstHandle) Platform().Close(c.handle);  // never a standard handle
  c.has_handle = false;
  string_space::Release(c.memory);
  c.memory = 0;
}

void ForgetChannel(int number) {
  Channel** link = LinkOf(number);
  Channel* c = *link;
  if (c == nullptr || c->number != number) return;
  DropChannel(*c);  // a critical error on its close ends the run with it still listed
  *link = c->next;
  delete c;
}

void DropUnderWay() {
  Channel* c = ThisRun().under_way;
  ThisRun().under_way = nullptr;
  if (c == nullptr) return;
  if (FindChannel(c->number) == c)
    ForgetChannel(c->number);
  else
    DropChannel(*c);
}

std::int16_t LowestFreeChannel() {
  int n = 1;
  while (n <= kLastChannel && FindChannel(n)) ++n;
  return static_cast<std::int16_t>(n);
}

void OpenChannel(std::string_view name, int channel, std::uint16_t mode, Where where) {
  Call call(where);
  if ((mode >> 8) != 0 && Platform().GetVersion().major < 3) FatalError(kAdvancedFeatureUnavailable);
  if (name.empty()) FatalError(kBadFileNameOrNumber);
  Device device = DeviceOf(name);
  std::string full;
  if (device == Device::None) full = std::string(OneFileName(name).View());
  if (channel <= 0 || channel > kLastChannel) FatalError(kBadFileNameOrNumber);
  if (FindChannel(channel)) FatalError(kFileAlreadyOpen);

  auto c = std::make_unique<Channel>();
  c->number = channel;
  c->device = device;
  switch (mode & kFileModeBits) {
    case kInputMode: c->mode = Mode::Input; break;
    case kOutputMode: c->mode = Mode::Output; break;
    case kAppendMode: c->mode = Mode::Append; break;
    default: FatalError(kBadFileMode);
  }
  if (device == Device::None) {
    c->full_name = std::move(full);
    OpenDisk(c, mode);
  } else {
    OpenDevice(*c, name.substr(5));
  }
  Channel** link = LinkOf(channel);
  c->next = *link;
  *link = c.release();
}

void PrintText(int channel, std::string_view text, Where where) {
  Call call(where);
  Emit(Writable(channel), text);
}

void PrintLine(int channel, std::string_view text, Where where) {
  Call call(where);
  Channel& c = Writable(channel);
  c.line_statement = where;
  c.printed_line = true;
  Emit(c, text);
  Emit(c, c.device == Device::Scrn ? "\r" : "\r\n");
}

BlockAppender::BlockAppender(int channel) : channel_(FindChannel(channel)) {}

bool BlockAppender::Ready() const { return channel_ != nullptr && channel_->printed_line; }

bool BlockAppender::Fits(std::size_t bytes) const { return channel_ != nullptr && varno::Fits(*channel_, bytes); }

void BlockAppender::Print(std::string_view text) {
  if (!Ready()) std::abort();  // no statement to stand in for
  Channel& c = *channel_;
  if (Fits(text.size() + 2)) {
    // Into the block being filled, and no further: nothing is written, so
    // nothing can fail.
    std::memcpy(c.buffer.get() + c.used, text.data(), text.size());
    std::memcpy(c.buffer.get() + c.used + text.size(), "\r\n", 2);
    c.used += text.size() + 2;
    return;
  }
  PrintLine(c.number, text, c.line_statement);
}

void CloseChannels(std::initializer_list<int> channels, Where where) {
  Call call(where);
  if (channels.size() == 0) {
    while (Channel* c = ThisRun().channels) Close(*c);  // each close takes it out of the list
    return;
  }
  for (auto it = channels.end(); it != channels.begin();) {
    --it;
    if (Channel* c = FindChannel(*it)) Close(*c);
  }
}

}  // namespace varno
