// What the program must give, shared by the in-process and the binary tests.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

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

// Where an append starts: at the first Ctrl-Z among the old file's last 128
// bytes, else at its end; the bytes from there go. Each case: the old file
// and what stays of it before the new bytes. A Ctrl-Z d bytes from the end
// has d - 1 bytes after it, so the rows at 127, 128 and 129 hold the edge of
// the window and the one at 64 a window cut short.
struct AppendCase {
  std::string what;
  std::string old;
  std::string kept;
};
inline std::vector<AppendCase> AppendCases() {
  std::vector<AppendCase> cases = {
      {"ends with Ctrl-Z", "old\r\n\x1A", "old\r\n"},
      {"no Ctrl-Z", "old\r\n", "old\r\n"},
      {"empty", "", ""},
      {"Ctrl-Z then 50 bytes", "old\x1A" + std::string(50, 't'), "old"},
      {"two Ctrl-Zs: the first",
       "old\x1A"
       "mid\x1A"
       "end",
       "old"},
      {"Ctrl-Z before the last 128 bytes", "a\x1A" + std::string(200, 'b'), "a\x1A" + std::string(200, 'b')},
  };
  const std::string head(300, 'h');
  for (std::size_t d : {64, 127, 128, 129}) {
    const std::string old = head + '\x1A' + std::string(d - 1, 't');
    cases.push_back({"Ctrl-Z " + std::to_string(d) + " bytes from the end", old, d <= 128 ? head : old});
  }
  return cases;
}

}  // namespace varno::testing
