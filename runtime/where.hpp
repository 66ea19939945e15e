// Code addresses: where a statement of the program stands.
//
// Contract: a statement of the program that can report a failure names its
// own address, Address(0xNNNN) among its arguments: the segment of its
// source file and the number that stands beside it. Both are data, so a line,
// a comment or a function added or removed anywhere moves no address, and a
// failure reports the same address in every build and every run. Everything
// else (the runtime itself, the tests) takes `Where::current()`, segment 0
// and its line; tests/stops.py fails on a statement of the program that
// takes it, and on one that names an address that another one names. An
// address is two 16-bit words and no static data, as the DOS build counts
// its statics in bytes.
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
  std::uint16_t offset = 0;

  // The file is the one being compiled, so the segment is a constant of
  // each file; the line is the caller's.
  static constexpr Where current(std::uint16_t segment = SegmentOf(__BASE_FILE__), int line = __builtin_LINE()) {
    return {segment, static_cast<std::uint16_t>(line)};
  }
};

// The address of a statement of the program: its file's segment and its
// number, written beside it in hexadecimal as the report prints it.
constexpr Where Address(std::uint16_t number, std::uint16_t segment = SegmentOf(__BASE_FILE__)) {
  return {segment, number};
}

}  // namespace varno
