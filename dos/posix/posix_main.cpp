// The program on a POSIX host: its DOS services are the host's.
#include "dos/posix/posix_dos.hpp"
#include "front/program.hpp"
#include "runtime/startup.hpp"

int main(int argc, char** argv) {
  static dos::PosixDos platform(argc, argv);
  varno::RunVarno(platform, varno::ProgramMain, varno::ForgetProgramTexts);
}
