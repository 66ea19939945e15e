// Channels: numbered connections to the console, to disk names and to the
// program's own devices (KYBD: SCRN: CONS: COM1: COM2: LPT1: LPT2: LPT3: PIPE:).
//
// Contract: no operation returns an error. Every failure ends the run through
// FatalError with its error number, at the address of the call in the
// program's code. Channel numbers run from 1 to 255. Writing to disk goes in
// 512-byte blocks; what a channel still holds reaches the file when it closes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/text.hpp"

namespace varno {

// Mode words: low byte the file mode, high byte access and DOS sharing bits.
enum ModeWord : std::uint16_t {
  kInputMode = 0x0001,
  kSharedInputMode = 0x4101,  // read access, deny-none sharing
  kOutputMode = 0x0002,
  kAppendMode = 0x0008,
};

std::int16_t LowestFreeChannel();
void OpenChannel(std::string_view name, int channel, std::uint16_t mode, Where where = Where::current());
void PrintText(int channel, std::string_view text, Where where = Where::current());
void PrintLine(int channel, std::string_view text, Where where = Where::current());
// Closes the listed channels from the last to the first; an empty list
// closes every open channel. A number that is not open is skipped.
void CloseChannels(std::initializer_list<int> channels, Where where = Where::current());

// Reading lines from an input channel.
std::int16_t AtEnd(int channel, Where where = Where::current());
Text ReadLine(int channel, Where where = Where::current());

// Disk names.
Text FullName(std::string_view name, Where where = Where::current());
void DeleteFile(std::string_view name, Where where = Where::current());
std::int16_t FileExists(std::string_view name, Where where = Where::current());

}  // namespace varno
