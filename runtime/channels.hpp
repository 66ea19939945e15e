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

struct Channel;

// The size of a disk channel's transfer buffer, for reading and writing.
inline constexpr std::size_t kBlockSize = 512;
// ReadLine gathers a line in pieces of this many characters, each joined
// to the line so far while both exist.
inline constexpr std::size_t kReadPiece = 255;

// True: while the console is redirected, finished blocks of a disk file are
// held and written together. The tests turn it off for their reference of
// writing block by block.
inline bool hold_blocks = true;

// Mode words: low byte the file mode, high byte access and DOS sharing bits.
enum ModeWord : std::uint16_t {
  kInputMode = 0x0001,
  kSharedInputMode = 0x4101,  // read access, deny-none sharing
  kOutputMode = 0x0002,
  kAppendMode = 0x0008,
  kFileModeBits = 0x00FF,
};

// Channel numbers run from 1 to this.
inline constexpr int kLastChannel = 255;

std::int16_t LowestFreeChannel();
void OpenChannel(std::string_view name, int channel, std::uint16_t mode, Where where = Where::current());
void PrintText(int channel, std::string_view text, Where where = Where::current());
void PrintLine(int channel, std::string_view text, Where where = Where::current());
// Lines printed to an output channel as the statement that last printed a
// line to it did, failures reported there: for a caller that stands in for
// that statement.
class BlockAppender {
 public:
  explicit BlockAppender(int channel);  // an open channel, or none
  // True when a statement has printed a line to the channel, for Print to
  // stand in for.
  bool Ready() const;
  // True when printing this many bytes only adds them to the block being
  // filled: nothing is written, so nothing can fail.
  bool Fits(std::size_t bytes) const;
  // The line and the line end. Only when Ready.
  void Print(std::string_view line);

 private:
  Channel* channel_;
};
// Closes the listed channels from the last to the first; an empty list
// closes every open channel. A number that is not open is skipped.
void CloseChannels(std::initializer_list<int> channels, Where where = Where::current());

// Reading lines from an input channel.
std::int16_t AtEnd(int channel, Where where = Where::current());
Text ReadLine(int channel, Where where = Where::current());
// The bytes that an input channel already holds, for a caller that takes
// lines from them as ReadLine would.
class InputWindow {
 public:
  explicit InputWindow(int channel);  // an open channel, or none
  // The next line of a disk file when ReadLine would take it from the bytes
  // held, and none of them is one that the line rules treat apart: its
  // bytes before the CR, with the CR and an LF after it held too. Otherwise
  // (a line across the buffer's end, a NUL, LF or Ctrl-Z in it, a device,
  // the end of the data) a null view, and ReadLine is the way.
  std::string_view Ahead();
  // Takes the line that Ahead gave last, and its CR LF, as ReadLine would.
  // Only that line, and only before anything else reads the channel.
  void Pass(std::string_view line);
  // True when the channel holds bytes of the data: AtEnd would be false
  // without reading.
  bool Held() const;

 private:
  Channel* channel_;
  bool lines_ = false;       // a disk file's channel, whose lines Ahead gives
  std::string_view ahead_;   // the line Ahead gave last
  std::uint32_t fills_ = 0;  // the channel's block it is in
};

// Disk names.
Text FullName(std::string_view name, Where where = Where::current());
void DeleteFile(std::string_view name, Where where = Where::current());
std::int16_t FileExists(std::string_view name, Where where = Where::current());

}  // namespace varno
