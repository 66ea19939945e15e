// What the program must give, shared by the in-process and the binary tests.
#pragma once

#include <string>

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

}  // namespace varno::testing
