// The program on Windows: its DOS services are the host's.
#include <string>
#include <vector>

#include "dos/win32/win32_dos.hpp"
#include "front/program.hpp"
#include "runtime/startup.hpp"

int main() {
  // The words as the layer reads them, never as the C library best-fits
  // them into the code page.
  static std::vector<std::string> words = dos::Win32Dos::CommandWords();
  static std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  static dos::Win32Dos platform(static_cast<int>(words.size()), argv.data());
  varno::RunVarno(platform, varno::ProgramMain, varno::ForgetProgramTexts);
}
