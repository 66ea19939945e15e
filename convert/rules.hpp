// The answer file's line rules and the record's field rules, for the
// conversion loop's statements and for the conversion of the lines ahead,
// which must come to the same: one home for both.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.hpp"

namespace varno {

inline constexpr std::string_view Rule = "*";  // a rule line is a run of it
inline constexpr std::string_view Quote = "\"";
inline constexpr std::string_view Comma = ",";
inline constexpr std::string_view HeaderWord = "FROM:";  // first words, in capitals
inline constexpr std::string_view AnswerWord = "A:";
// The header's fields: the name from its column to the comma, the date
// after the comma and one more character, the time after the opening
// parenthesis or else at the start of the line.
inline constexpr int NameColumn = 7;
inline constexpr int DateGap = 2;
inline constexpr int DateLength = 8;
inline constexpr std::string_view TimeMark = "(";
inline constexpr int TimeLength = 5;
inline constexpr int AnswerColumn = 3;  // the answer's text, trimmed, from here

// The most that the loop's statements hold of the string space at once for
// one line, given as the read statement stores it, while the record holds
// Record bytes: Reading, while the line is read, beyond all that is held
// when its turn begins; Converting, from then on, the line itself included,
// beyond the record and the channels (the line before it is gone by then).
// Exact for the lines that the statements take without a stop and whose
// first word holds no quote.
struct LinePeak {
  std::uint32_t Reading = 0;
  std::uint32_t Converting = 0;
};
LinePeak PeakOf(std::string_view Raw, std::size_t Record);
// A bound on PeakOf for any line of Length bytes, found without looking at
// them: the statements hold at once at most the line in two forms, its first
// word, and each field with its pieces and two forms of it quoted (twice
// its bytes), then the record in two forms, each block at most 3 bytes over
// its text. Most lines fit far inside it, and only the others need PeakOf.
constexpr LinePeak PeakAtMost(std::size_t Length, std::size_t Record) {
  return {static_cast<std::uint32_t>(2 * Length + 16), static_cast<std::uint32_t>(10 * Length + 2 * Record + 160)};
}

// The read statement of the loop, and the turns of the loop that can be
// taken on the read buffer's bytes (convert/ahead.cpp): true when the lines
// held are all taken, false with the next line read into Line.
bool ConvertedAhead(Text& Line, Text& Record, std::int16_t In, std::int16_t Out, Where Statement = Where::current());

}  // namespace varno
