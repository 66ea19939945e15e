#include "dos/dos16/int21_dos.hpp"

#include <cstring>

// Set by the start-up and its interrupt handlers (dos16_start.S).
extern "C" {
unsigned char dos16_psp_tail[128];  // PSP offset 80h: the tail's length, then its bytes
std::uint16_t dos16_memory_top;     // PSP offset 02h: the paragraph after the program's memory
std::uint16_t dos16_psp;
volatile std::uint8_t dos16_critical_pending;  // a critical error since the last call
std::uint16_t dos16_critical_ax, dos16_critical_di, dos16_critical_attributes;
void dos16_critical_handler();
void dos16_break_handler();
[[noreturn]] void dos16_exit(unsigned char status);  // 4Ch, or INT 20h on DOS 1.x (dos16_main.cpp)
}

namespace dos {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

namespace {

// INT 21h with these registers, DS and ES being the data segment; true
// when DOS set the carry flag.
[[gnu::always_inline]] inline bool Int21(Registers& r) {
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %0"
               : "=qm"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "cc", "memory");
  return carry;
}

std::uint16_t Offset(const void* p) { return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p)); }

// A path as DOS takes it: ASCIIZ, in the data segment.
struct Path {
  explicit Path(std::string_view path) {
    path = AsciiZ(path);
    std::size_t n = path.size() < sizeof bytes - 1 ? path.size() : sizeof bytes - 1;
    std::memcpy(bytes, path.data(), n);
    bytes[n] = 0;
  }
  char bytes[132];
};

unsigned char dta[43];  // the disk transfer area of find first and next: the 43 bytes they fill

// A critical error that the start-up's handler noted during the last call
// goes to the run's handler now; the call failed as DOS failed it. The
// handler is looked up only then.
Status Finish(Int21Dos& dos, std::uint16_t ax, bool carry) {
  if (dos16_critical_pending) {
    dos16_critical_pending = 0;
    std::uint8_t ah = static_cast<std::uint8_t>(dos16_critical_ax >> 8);
    if (auto handler = reinterpret_cast<CriticalHandler>(dos.GetVector(kCriticalVector))) {
      CriticalError e;
      e.ah = ah;
      e.code = static_cast<std::uint8_t>(dos16_critical_di);
      e.attributes = dos16_critical_attributes;
      handler(e);
    }
    return kFailOnInt24;
  }
  return carry ? ax : 0;
}

void SetRealVector(std::uint8_t number, void (*handler)()) {
  asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<std::uint16_t>(0x2500 | number)), "d"(Offset(reinterpret_cast<const void*>(handler)))
               : "memory");
}

}  // namespace

Status Int21Dos::Call(Registers& r) {
  bool carry = Int21(r);
  return Finish(*this, r.ax, carry);
}

// 3Fh and 40h, which a run makes for every block: AX, BX, CX and DX alone,
// without the registers of Call.
Status Int21Dos::Transfer(std::uint16_t ax, std::uint16_t handle, const void* buffer, std::uint16_t count,
                          std::uint16_t& done) {
  std::uint16_t dx = Offset(buffer);
  std::uint8_t carry;
  asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(carry), "+b"(handle), "+c"(count), "+d"(dx) : : "cc", "memory");
  Status st = Finish(*this, ax, carry);
  done = st ? 0 : ax;
  return st;
}

Int21Dos::Int21Dos() {
  SetRealVector(0x24, dos16_critical_handler);
  SetRealVector(0x23, dos16_break_handler);
  Registers r{.ax = 0x1A00, .dx = Offset(dta)};
  Int21(r);
}

std::string Int21Dos::CommandTail() {
  std::size_t n = dos16_psp_tail[0] < 127 ? dos16_psp_tail[0] : 127;
  return std::string(reinterpret_cast<const char*>(dos16_psp_tail + 1), n);
}

// What the program can reach of it: its data segment, at most.
std::uint32_t Int21Dos::MemorySize() {
  std::uint16_t data;
  asm("mov %%ss, %0" : "=r"(data));
  std::uint32_t granted = dos16_memory_top > data ? static_cast<std::uint32_t>(dos16_memory_top - data) * 16 : 0;
  return granted < 0x10000 ? granted : 0x10000;
}

Version Int21Dos::GetVersion() {
  Registers r{.ax = 0x3000};
  Int21(r);
  return {static_cast<std::uint8_t>(r.ax & 0xFF), static_cast<std::uint8_t>(r.ax >> 8)};
}

bool Int21Dos::GetBreakCheck() {
  Registers r{.ax = 0x3300};
  Int21(r);
  return (r.dx & 0xFF) != 0;
}

void Int21Dos::SetBreakCheck(bool on) {
  Registers r{.ax = 0x3301, .dx = static_cast<std::uint16_t>(on ? 1 : 0)};
  Int21(r);
}

// DOS's own 24h vector is the start-up's handler, which hands critical
// errors to the one kept here for the run.
Vector* Int21Dos::Slot(std::uint8_t number) {
  for (int i = 0; i < kept_count_; ++i)
    if (kept_[i].number == number) return &kept_[i].handler;
  if (kept_count_ == 8) return nullptr;
  kept_[kept_count_].number = number;
  return &kept_[kept_count_++].handler;
}

Vector Int21Dos::GetVector(std::uint8_t number) {
  Vector* slot = Slot(number);
  return slot ? *slot : nullptr;
}

void Int21Dos::SetVector(std::uint8_t number, Vector handler) {
  if (Vector* slot = Slot(number)) *slot = handler;
}

Status Int21Dos::AllocateMemory(std::uint16_t paragraphs, std::uint16_t& segment) {
  Registers r{.ax = 0x4800, .bx = paragraphs};
  Status st = Call(r);
  if (!st) segment = r.ax;
  return st;
}

Status Int21Dos::FreeMemory(std::uint16_t segment) {
  std::uint16_t ax = 0x4900;
  std::uint8_t carry;
  asm volatile("pushw %%es\n\tmov %2, %%es\n\tint $0x21\n\tsetc %1\n\tpopw %%es"
               : "+a"(ax), "=qm"(carry)
               : "r"(segment)
               : "cc", "memory");
  return Finish(*this, ax, carry);
}

// 06h for each byte, in one loop (LOOP on ECX): DOS keeps SI and CX.
void Int21Dos::ConsoleOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  asm volatile("1:\n\tmovb $6, %%ah\n\tmovb (%0), %%dl\n\tinc %0\n\tint $0x21\n\taddr32 loop 1b"
               : "+S"(p), "+c"(n)
               :
               : "ax", "dx", "cc", "memory");
}

void Int21Dos::Idle(std::uint32_t steps) {
  for (std::uint32_t i = 0; i < steps; ++i) asm volatile("");
}

void Int21Dos::FlushAndReadKey() {
  Registers r{.ax = 0x0C07};
  Int21(r);
}

void Int21Dos::ResetDisk() {
  Registers r{.ax = 0x0D00};
  Int21(r);
}

std::uint8_t Int21Dos::CurrentDrive() {
  Registers r{.ax = 0x1900};
  Int21(r);
  return static_cast<std::uint8_t>(r.ax & 0xFF);
}

Status Int21Dos::GetCurrentDirectory(std::uint8_t drive, std::string& path) {
  char buffer[68] = {};
  Registers r{.ax = 0x4700, .dx = drive, .si = Offset(buffer)};
  if (Status st = Call(r)) return st;
  path = buffer;
  return 0;
}

Status Int21Dos::Create(std::string_view path, std::uint16_t attributes, std::uint16_t& handle) {
  Path p(path);
  Registers r{.ax = 0x3C00, .cx = attributes, .dx = Offset(p.bytes)};
  Status st = Call(r);
  if (!st) handle = r.ax;
  return st;
}

Status Int21Dos::Open(std::string_view path, std::uint8_t mode, std::uint16_t& handle) {
  Path p(path);
  Registers r{.ax = static_cast<std::uint16_t>(0x3D00 | mode), .dx = Offset(p.bytes)};
  Status st = Call(r);
  if (st) return st;
  handle = r.ax;
  if ((mode & kAccessBits) != kAccessRead && std::strlen(p.bytes) < sizeof written_.path) {
    written_ = Written{.handle = handle, .open = true};
    std::memcpy(written_.path, p.bytes, std::strlen(p.bytes) + 1);
  }
  return 0;
}

// A file that was written is opened again by the name it was opened by,
// right after its close: nothing else runs on DOS in between, so the name
// still names that file. Its length, by a seek to its end, must be where
// its bytes end; a host disk that did not keep them (DOSBox's, when full)
// shows a shorter file. A device has no length to read back.
Status Int21Dos::ReadBackLength() {
  std::uint16_t info = 0, handle = 0;
  std::uint32_t length = 0;
  if (Open(written_.path, kAccessRead, handle)) return kDiskSpace;
  Status st = GetDeviceInfo(handle, info) == 0 && (info & kInfoDevice) ? 0 : Seek(handle, 2, 0, length);
  Close(handle);
  if (st || (!(info & kInfoDevice) && length != written_.end)) return kDiskSpace;
  return 0;
}

Status Int21Dos::Close(std::uint16_t handle) {
  Written* w = Following(handle);
  Registers r{.ax = 0x3E00, .bx = handle};
  Status st = Call(r);
  if (w == nullptr) return st;
  w->open = false;
  return st || !w->wrote ? st : ReadBackLength();
}

Status Int21Dos::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  Status st = Transfer(0x3F00, handle, buffer, count, done);
  if (Written* w = Following(handle)) w->position += done;
  return st;
}

Status Int21Dos::Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  Status st = Transfer(0x4000, handle, buffer, count, done);
  if (Written* w = Following(handle); w != nullptr && !st) {
    w->wrote = true;
    w->position += done;
    w->end = count == 0 ? w->position : w->position > w->end ? w->position : w->end;  // a cut ends the file here
  }
  return st;
}

Status Int21Dos::Delete(std::string_view path) {
  Path p(path);
  Registers r{.ax = 0x4100, .dx = Offset(p.bytes)};
  return Call(r);
}

Status Int21Dos::Seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset, std::uint32_t& position) {
  Registers r{.ax = static_cast<std::uint16_t>(0x4200 | origin),
              .bx = handle,
              .cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16),
              .dx = static_cast<std::uint16_t>(offset)};
  Status st = Call(r);
  if (st) return st;
  position = (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
  if (Written* w = Following(handle)) {
    w->position = position;
    if (origin == 2 && position > w->end) w->end = position;  // the file is at least this long
  }
  return 0;
}

Status Int21Dos::GetDeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  Registers r{.ax = 0x4400, .bx = handle};
  Status st = Call(r);
  if (!st) info = r.dx;
  return st;
}

Status Int21Dos::SetDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  Registers r{.ax = 0x4401, .bx = handle, .dx = static_cast<std::uint16_t>(info & 0x00FF)};
  return Call(r);
}

Status Int21Dos::GetInputStatus(std::uint16_t handle, bool& ready) {
  Registers r{.ax = 0x4406, .bx = handle};
  Status st = Call(r);
  ready = !st && (r.ax & 0xFF) == 0xFF;
  return st;
}

namespace {
// What find first and next leave in the DTA: the search's own 21 bytes,
// then the entry.
void Found(FindData& found) {
  std::memcpy(found.state, dta, 21);
  found.attributes = dta[0x15];
  std::memcpy(&found.size, dta + 0x1A, 4);
  found.name = reinterpret_cast<const char*>(dta + 0x1E);
}
}  // namespace

Status Int21Dos::FindFirst(std::string_view pattern, std::uint16_t attributes, FindData& found) {
  Path p(pattern);
  Registers r{.ax = 0x4E00, .cx = attributes, .dx = Offset(p.bytes)};
  if (Status st = Call(r)) return st;
  Found(found);
  return 0;
}

Status Int21Dos::FindNext(FindData& found) {
  std::memcpy(dta, found.state, 21);
  Registers r{.ax = 0x4F00};
  if (Status st = Call(r)) return st;
  Found(found);
  return 0;
}

// 59h changes DS, ES and BP besides the other registers.
Status Int21Dos::GetExtendedError() {
  std::uint16_t ax = 0x5900, bx = 0;
  asm volatile("pushw %%ds\n\tpushw %%es\n\tpush %%bp\n\tint $0x21\n\tpop %%bp\n\tpopw %%es\n\tpopw %%ds"
               : "+a"(ax), "+b"(bx)
               :
               : "cx", "dx", "si", "di", "cc", "memory");
  return ax;
}

Status Int21Dos::TrueName(std::string_view path, std::string& canonical) {
  Path p(path);
  char buffer[132] = {};
  Registers r{.ax = 0x6000, .si = Offset(p.bytes), .di = Offset(buffer)};
  if (Status st = Call(r)) return st;
  canonical = buffer;
  return 0;
}

void Int21Dos::Exit(std::uint8_t status) { dos16_exit(status); }

}  // namespace dos
