// Code addresses: where a statement of the program stands.
//
// Contract: `Where::current()` as a default argument names the caller's
// statement, worked out while compiling: the segment of its source file and
// its line in that file. A failure reports it in hexadecimal, so the address
// is the same in every run and names the statement to look at. It is two
// 16-bit words and no static data, as the DOS build counts its statics in
// bytes.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

namespace varno {

// The program's source files that can report a failure, by segment: the
// first is segment 1. Segment 0 is the runtime itself.
inline constexpr std::string_view kReportingFiles[] = {"front/driver.cpp", "front/words.cpp", "convert/convert.cpp"};

// The segment of a source file: the one of a file of the program, else 0.
consteval std::uint16_t SegmentOf(std::string_view file) {
  for (std::uint16_t i = 0; i < std::size(kReportingFiles); ++i)
    if (file.ends_with(kReportingFiles[i])) return static_cast<std::uint16_t>(i + 1);
  return 0;
}

struct Where {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;  // the line

  // The file is the one being compiled, so the segment is a constant of
  // each file; the line is the caller's.
  static constexpr Where current(std::uint16_t segment = SegmentOf(__BASE_FILE__), int line = __builtin_LINE()) {
    return {segment, static_cast<std::uint16_t>(line)};
  }
};

}  // namespace varno
