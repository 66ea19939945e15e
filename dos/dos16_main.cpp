// The program on DOS: its DOS services are INT 21h. The start-up calls
// dos16_main with the statics cleared; the constructors run here.
#include "dos/int21_dos.hpp"
#include "front/program.hpp"
#include "runtime/startup.hpp"

namespace {
dos::Int21Dos platform;  // made by the constructors' run below
}

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

[[noreturn]] void dos16_exit(unsigned char status) {
  asm volatile("int $0x21" : : "a"(static_cast<unsigned short>(0x4C00 | status)));
  for (;;) {}
}

void dos16_main() {
  for (void (**f)() = __init_array_start; f != __init_array_end; ++f) (*f)();
  varno::RunVarno(platform, varno::ProgramMain, varno::ForgetProgramTexts);
}
}
