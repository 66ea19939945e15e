// The program on Windows: its DOS services are the host's.
#include "dos/win32/win32_dos.hpp"
#include "front/program.hpp"
#include "runtime/startup.hpp"

int main(int argc, char** argv) {
  static dos::Win32Dos platform(argc, argv);
  varno::RunVarno(platform, varno::ProgramMain, varno::ForgetProgramTexts);
}
