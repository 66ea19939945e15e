// The DOS services that the runtime calls, and nothing else.
//
// Contract: every call behaves as the DOS function named beside it. A call
// that fails returns its DOS error code (0 means success, carry clear); it
// never throws on its own account and never ends the run. Disk full is not
// an error: Write succeeds and reports fewer bytes than asked. A fault that
// DOS raises as a critical error calls the critical-error vector (24h) from
// inside the failing call; should the handler return, the call fails with
// kFailOnInt24. The runtime's own handler never returns, so the failing call
// is abandoned. Paths are ASCIIZ: they end at the first NUL byte, if any.
// Exit never returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/text_heap.hpp"

namespace dos {

using Status = std::uint16_t;  // 0, or a DOS error code

enum : Status {
  kInvalidFunction = 0x01,
  kFileNotFound = 0x02,
  kPathNotFound = 0x03,
  kTooManyOpenFiles = 0x04,
  kAccessDenied = 0x05,
  kInvalidHandle = 0x06,
  kArenaTrashed = 0x07,
  kNotEnoughMemory = 0x08,
  kInvalidAccess = 0x0C,
  kInvalidDrive = 0x0F,
  kNoMoreFiles = 0x12,
  kSharingViolation = 0x20,
  kLockViolation = 0x21,
  // DOS's insufficient disk space: a file written on a host disk that did
  // not keep its bytes, told at its close (the DOS build reads its length
  // back; DOSBox reports its writes to a full host disk as done).
  kDiskSpace = 0x27,
  kDirectoryFull = 0x52,
  kFailOnInt24 = 0x53,
};

// Open modes (3Dh): the access in the low bits, the sharing mode above it,
// and the top bit keeping the handle from a child program. Any other access
// or sharing mode is kInvalidAccess.
enum : std::uint8_t {
  kAccessRead = 0x00,
  kAccessWrite = 0x01,
  kAccessReadWrite = 0x02,
  kAccessBits = 0x07,
  kShareCompatible = 0x00,
  kShareDenyAll = 0x10,
  kShareDenyWrite = 0x20,
  kShareDenyRead = 0x30,
  kShareDenyNone = 0x40,
  kSharingBits = 0x70,
  kNotInherited = 0x80,
};

// Handles 0-4 are the standard ones (input, output, error, AUX, PRN), which
// a program never closes; the files it opens take the next ones.
inline constexpr std::uint16_t kFirstHandle = 5;
inline constexpr std::uint16_t kLastHandle = 19;  // FILES=20

// Seek origins (42h).
enum : std::uint8_t { kSeekFromStart = 0, kSeekFromCurrent = 1, kSeekFromEnd = 2 };

// File attributes (43h, 4Eh).
enum : std::uint8_t {
  kAttributeReadOnly = 0x01,
  kAttributeHidden = 0x02,
  kAttributeSystem = 0x04,
};

// Critical-error codes, as DOS passes them in the low byte of DI. After a
// critical error, 59h gives the extended error kFirstCriticalError + code.
enum : std::uint8_t {
  kWriteProtected = 0x00,
  kUnknownUnit = 0x01,
  kNotReady = 0x02,
  kUnknownMedia = 0x07,
  kPaperOut = 0x09,
  kWriteFault = 0x0A,
  kReadFault = 0x0B,
  kGeneralFailure = 0x0C,
};
inline constexpr Status kFirstCriticalError = 0x13;

// Device information word (44h/00h).
enum : std::uint16_t {
  kInfoConsoleIn = 0x0001,
  kInfoConsoleOut = 0x0002,
  kInfoNul = 0x0004,
  kInfoRaw = 0x0020,
  kInfoDevice = 0x0080,
  kInfoDriveC = 0x0002,  // a disk file's info word: its drive, 0 being A:
  kInfoDriveBits = 0x003F,
};

// What DOS hands the critical-error handler.
struct CriticalError {
  std::uint8_t ah = 0;           // kAhCharacter: a character device (or a disk's FAT); kAhWriting
  std::uint8_t code = 0;         // one of the critical-error codes above
  std::uint16_t attributes = 0;  // device driver attribute word: kAttributesCharacter
};
enum : std::uint8_t { kAhWriting = 0x01, kAhCharacter = 0x80 };
inline constexpr std::uint16_t kAttributesCharacter = 0x8000;

enum class CriticalAction : std::uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };
using CriticalHandler = CriticalAction (*)(const CriticalError&);

// An interrupt vector: the address of a handler. The 24h vector holds a
// CriticalHandler; a null vector is DOS's own handler.
using Vector = void (*)();
inline constexpr std::uint8_t kCriticalVector = 0x24;

struct Version {
  std::uint8_t major = 0;  // 0 on DOS 1.x, which lacks function 30h
  std::uint8_t minor = 0;
};

// Find first/next (4Eh/4Fh): the entry found, and the search state (the DTA).
struct FindData {
  std::string name;  // 8.3 name as DOS shows it, e.g. OUT.TXT
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  std::uint64_t state[4] = {};  // the implementation's own
};

inline std::string_view AsciiZ(std::string_view path) { return path.substr(0, path.find('\0')); }

class Dos {
 public:
  virtual ~Dos() = default;

  // Program segment prefix, offset 81h: the command tail as typed.
  virtual std::string CommandTail() = 0;
  // A word of the command tail, as the program has it (upper-cased), and
  // its spelling as typed, the same word of the tail before the a-z
  // mapping: for a host whose names keep their case. DOS has no use for it.
  virtual void SpellWord(std::string_view word, std::string_view typed) {
    (void)word;
    (void)typed;
  }
  // Bytes of memory that DOS granted from the start of the data area.
  virtual std::uint32_t MemorySize() = 0;

  virtual Version GetVersion() = 0;                                                     // 30h
  virtual bool GetBreakCheck() = 0;                                                     // 33h/00h
  virtual void SetBreakCheck(bool on) = 0;                                              // 33h/01h
  virtual Vector GetVector(std::uint8_t number) = 0;                                    // 35h
  virtual void SetVector(std::uint8_t number, Vector handler) = 0;                      // 25h
  virtual Status AllocateMemory(std::uint16_t paragraphs, std::uint16_t& segment) = 0;  // 48h
  virtual Status FreeMemory(std::uint16_t segment) = 0;                                 // 49h

  // 06h once for each byte: the bytes go to standard output. The caller
  // never passes 0xFF, which asks 06h for input instead.
  virtual void ConsoleOutput(std::string_view bytes) = 0;
  // The key wait's idle loop of `steps` loop steps.
  virtual void Idle(std::uint32_t steps) = 0;
  // 0Ch with 07h: empty the type-ahead, then read one key without echo.
  virtual void FlushAndReadKey() = 0;

  virtual void ResetDisk() = 0;             // 0Dh
  virtual std::uint8_t CurrentDrive() = 0;  // 19h: 0 is A
  // 47h: drive 0 is the current one, 1 is A. The path has no drive and no
  // leading backslash; it is empty at the root.
  virtual Status GetCurrentDirectory(std::uint8_t drive, std::string& path) = 0;
  // 3Ch, 3Dh, 3Eh, 3Fh.
  virtual Status Create(std::string_view path, std::uint16_t attributes, std::uint16_t& handle) = 0;
  virtual Status Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) = 0;
  virtual Status Close(std::uint16_t handle) = 0;
  virtual Status Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) = 0;
  // 40h. A count of 0 cuts the file at the current position.
  virtual Status Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) = 0;
  // 41h, 42h. Seek's offset is CX:DX: unsigned from the start (origin 0),
  // signed from the current position (1) or the end (2). Positions are 32
  // bits; one that they cannot hold (a file of 4 GiB or more) is refused.
  virtual Status Delete(std::string_view path) = 0;
  virtual Status Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) = 0;
  // 44h/00h, 44h/01h.
  virtual Status GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) = 0;
  virtual Status SetDeviceInfo(std::uint16_t handle, std::uint16_t info) = 0;
  // 44h/06h: a file is ready before its end, a device or pipe while input
  // is waiting; a read of a handle that is not ready may wait.
  virtual Status GetInputStatus(std::uint16_t handle, bool& ready) = 0;
  // 4Eh, 4Fh.
  virtual Status FindFirst(std::string_view pattern, std::uint16_t attributes, FindData& found) = 0;
  virtual Status FindNext(FindData& found) = 0;
  virtual Status GetExtendedError() = 0;  // 59h: the code only
  // 60h (DOS 3 and later): the canonical name of a path. Every path that
  // reaches one file gives the same name, whatever aliases, links or
  // spellings it takes, and different files give different names. The
  // name is for comparing; it need not be a path that opens.
  virtual Status TrueName(std::string_view path, std::string& canonical) = 0;
  // 36h for the disk of an open file: the bytes that may still be written
  // there, at the least. Where it cannot be told, kInvalidFunction.
  virtual Status FreeOnDisk(std::uint16_t handle, std::uint64_t& bytes) {
    (void)handle;
    bytes = 0;
    return kInvalidFunction;
  }

  [[noreturn]] virtual void Exit(std::uint8_t status) = 0;  // 4Ch
};

}  // namespace dos
