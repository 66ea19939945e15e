// What the tests that open the mail-merge file in LibreOffice share.
#pragma once

#include <string>

namespace varno::testing {

// Comma, double quote, code page 437, from the first line, quoted fields as
// text, no special numbers: the README's import options, byte for byte.
inline const std::string kCalcImport = "Text - txt - csv (StarCalc):44,34,3,1,,0,true,false";

// The start of a shell command that runs in `dir` with a home of its own
// there, so that the office leaves nothing behind and other runs may go on
// at the same time.
inline std::string InOwnHome(const std::string& dir) {
  return "cd '" + dir + "' && HOME=\"$PWD\" XDG_CACHE_HOME=\"$PWD/cache\" XDG_CONFIG_HOME=\"$PWD/config\" ";
}

// soffice, headless, with a profile of its own in `dir`: `arguments` follow.
inline std::string OfficeCommand(const std::string& dir, const std::string& arguments) {
  return InOwnHome(dir) + "soffice -env:UserInstallation=file://" + dir + "/profile --headless " + arguments;
}

}  // namespace varno::testing
