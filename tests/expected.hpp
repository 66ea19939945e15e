// What the program must give, shared by the in-process and the binary tests.
#pragma once

#include <regex>
#include <string>
#include <string_view>

namespace varno::testing {

inline const std::string kBanner =
    "\r\nVarno [v1.0a, 11-Oct-89] PCBoard 14.x Answer File To MailMerge File Utility\r\n"
    "Written by the Varno developers; free to use and to share, with no warranty.\r\n\r\n";

// The worked example: eight lines, one record written.
inline const std::string kExample =
    "**********\r\n"
    "From: JOHN DOE, 10-11-89 (12:34)\r\n"
    "What is your favourite colour?\r\n"
    "A: Blue sky\r\n"
    "A:\r\n"
    "**********\r\n"
    "From: JANE ROE, 10-12-89 (08:05)\r\n"
    "A: Green\r\n";
inline const std::string kExampleRecords = "\"JOHN DOE\",\"10-11-89\",\"12:34\",\"Blue sky\",\"\"\r\n";

// A report line as the console shows it, with the address left out.
inline std::string ReportLine(std::string_view text) {
  return std::string(text) + " in module VARNO10  at address SSSS:OOOO";
}
// The whole report: CR LF, that line, CR LF.
inline std::string Report(std::string_view text) { return "\r\n" + ReportLine(text) + "\r\n"; }
// The console with every code address replaced by SSSS:OOOO.
inline std::string WithoutAddresses(const std::string& console) {
  static const std::regex address("at address [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(console, address, "at address SSSS:OOOO");
}

}  // namespace varno::testing
