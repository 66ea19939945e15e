// The program on DOS: its DOS services are INT 21h. The start-up calls
// dos16_main with the statics cleared; the constructors run here.
#include "dos/dos16/int21_dos.hpp"
#include "front/program.hpp"
#include "runtime/startup.hpp"

namespace {
dos::Int21Dos platform;  // made by the constructors' run below
}

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

[[noreturn]] void dos16_end_dos1();  // dos16_start.S

// Ends the program with 4Ch, or on DOS 1.x, which has neither 4Ch nor an
// exit status, with INT 20h.
[[noreturn]] void dos16_exit(unsigned char status) {
  unsigned short version = 0x3000;
  asm volatile("int $0x21" : "+a"(version) : : "bx", "cx", "memory");
  if ((version & 0xFF) < 2) dos16_end_dos1();
  asm volatile("int $0x21" : : "a"(static_cast<unsigned short>(0x4C00 | status)));
  for (;;) {}
}

void dos16_main() {
  for (void (**f)() = __init_array_start; f != __init_array_end; ++f) (*f)();
  varno::RunVarno(platform, varno::ProgramMain, varno::ForgetProgramTexts);
}
}
