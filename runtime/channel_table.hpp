// Open channels: what each holds, and what the files of the runtime share
// to work on them. The table itself is part of the run (run.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/channels.hpp"
#include "runtime/errors.hpp"
#include "runtime/held_first.hpp"
#include "runtime/text.hpp"

namespace varno {

enum class Device : std::uint8_t { None, Kybd, Scrn, Cons, Com1, Com2, Lpt1, Lpt2, Lpt3, Pipe };
enum class Mode : std::uint8_t { Input = 1, Output = 2, Append = 8 };

struct Channel {
  int number = 0;
  Device device = Device::None;  // None: a disk name
  Mode mode = Mode::Input;
  std::string full_name;  // disk names only
  std::string true_name;  // disk files only: DOS's canonical name, one for each file
  std::uint16_t handle = 0;
  bool has_handle = false;
  bool char_device = false;  // a disk name that DOS reports as a character device
  std::uint32_t memory = 0;  // bytes taken from the data area
  // Transfer buffer, disk names and the keyboard only, made at the open: output
  // holds `used` bytes; input reads buffer[pos, filled). Apart from the
  // channel, so that a device's channel takes no more than it is counted.
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t used = 0;
  std::size_t pos = 0;
  std::size_t filled = 0;
  std::uint32_t fills = 0;  // input: the blocks read, each into the one buffer
  bool at_end = false;
  bool cut_pending = false;     // output: cut the file to zero before the first block
  bool cut_after = false;       // append over a Ctrl-Z: end the file where new data ends
  bool wrote = false;           // at least one byte went to the file
  bool beside_console = false;  // output: a file on the drive of the console's file
  bool printed_line = false;    // a statement has printed a line to it:
  Where line_statement;         // the last one
  Channel* next = nullptr;      // the open channel of the next lower number

  std::size_t BufferSize() const { return char_device ? 1 : kBlockSize; }
};

// Memory of an open channel: its control block and its transfer buffer.
inline constexpr std::uint32_t kChannelBlock = 160;

// While the console is redirected, the finished blocks of a disk channel
// are held and reach the file in one write, with the console bytes given
// after the first of them held too: no console byte goes out before a
// block that was finished before it. Should the write fall short, the run
// stops where writing block by block would have: at the block that did not
// fit, with its statement's report, the console bytes given after that
// statement dropped, and the file as block-by-block writing leaves it.
inline constexpr std::size_t kGatheredBlocks = 127;  // the most whole blocks that one DOS write takes
struct Gathered {
  Channel* channel = nullptr;
  std::size_t blocks = 0;
  std::array<unsigned char, kGatheredBlocks * kBlockSize> bytes;
  std::array<Where, kGatheredBlocks> statements;             // the statement that wrote each block
  std::array<std::uint16_t, kGatheredBlocks> console_marks;  // console bytes held when it was written
  std::array<char, 16384> console;                           // room for the dots of a whole gathered write, and more
  std::size_t console_used = 0;
};

Channel* FindChannel(int number);  // null unless open
// Closes the handle and frees the memory of a channel that is not in the table.
void DropChannel(Channel& channel);
// Removes a channel from the table and drops it.
void ForgetChannel(int number);
// Drops the channel under way, if any (the critical-error path).
void DropUnderWay();

// The full name of a disk name that must reach one file, to open or to
// delete: a wildcard in it is a bad name.
Text OneFileName(std::string_view name);

// Disk side of the channel operations (disk.cpp, lines.cpp).
void OpenDisk(std::unique_ptr<Channel>& channel, std::uint16_t mode_word);
void WriteDisk(Channel& channel, std::string_view bytes);
void CloseDisk(Channel& channel);
// Holding() is true when blocks are held; WriteGathered writes them, and
// then the console bytes held after them; a failure stops the run as
// writing block by block would have (held_first.hpp).
// Console bytes: held while blocks are, else straight to the console.
void ToConsole(std::string_view bytes);
// A refused disk call: "Permission denied" when DOS's extended error names
// a sharing or lock violation, else "Path/File access error".
RunError DeniedError();

}  // namespace varno
