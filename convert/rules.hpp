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

// The rules over a line's bytes, for the loop's statements, the lines ahead
// and the peak model alike.

// The normalised line: without the spaces at its ends (TrimRight, then
// TrimLeft); the answer is trimmed so too.
[[gnu::always_inline]] inline std::string_view Trim(std::string_view Line) {
  return WithoutLeadingSpaces(WithoutTrailingSpaces(Line));
}
// A run: not empty, and every byte of it C (IsRunOf). A rule line is a run
// of the rule character.
[[gnu::always_inline]] inline bool IsRun(std::string_view Bytes, char C) {
  return !Bytes.empty() && Bytes.find_first_not_of(C) == std::string_view::npos;
}
[[gnu::always_inline]] inline bool IsRuleLine(std::string_view Line) { return IsRun(Line, Rule[0]); }
// A first word is a keyword (given in capitals) when it is the keyword once
// its letters a to z are upper-cased. The loop is unrolled, so that each
// letter of a keyword known when it is compiled is one compare: as a loop
// it cost the DOS build some 13 instructions a line.
[[gnu::always_inline]] inline bool IsKeyword(std::string_view Word, std::string_view Keyword) {
  if (Word.size() != Keyword.size()) return false;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < Keyword.size(); ++i)
    if (Keyword[i] >= 'A' && Keyword[i] <= 'Z' ? (Word[i] & ~0x20) != Keyword[i] : Word[i] != Keyword[i]) return false;
  return true;
}
// For a line whose first word holds no quote: the word runs to the first
// space, so the keyword is the first word when the line starts with it and
// a space or the line's end follows.
[[gnu::always_inline]] inline bool StartsWithKeyword(std::string_view Line, std::string_view Keyword) {
  const std::size_t Word = Keyword.size();
  return (Line.size() == Word || (Line.size() > Word && Line[Word] == ' ')) &&
         IsKeyword(std::string_view(Line.data(), Word), Keyword);
}

// A field's place in the normalised line, as Mid takes it: its column and
// the most characters that it takes.
struct Cut {
  int Start;
  int Count;
};
// The line is taken by reference by these three: the lines ahead, which
// call them in their loop, then keep it where it is, and the Linux build
// spends some 4 instructions a line less (the DOS build, whose views of
// the line follow its moved bytes, some 2 more).
// The column of the first C in the line, or 0 (Find).
[[gnu::always_inline]] inline int ColumnOf(const std::string_view& Line, char C) {
  return static_cast<int>(Line.find(C) + 1);  // none: npos + 1, which is 0
}
// The header's fields. The name's count is below 0 when the comma is
// missing or left of the name's column, which Mid refuses.
struct HeaderCuts {
  Cut Name, Date, Time;
};
[[gnu::always_inline]] inline HeaderCuts HeaderFields(const std::string_view& Line) {
  const int Comma = ColumnOf(Line, varno::Comma[0]), Paren = ColumnOf(Line, TimeMark[0]);
  return {{NameColumn, Comma - NameColumn},
          {Comma + DateGap, DateLength},
          Paren > 0 ? Cut{Paren + 1, TimeLength} : Cut{1, TimeLength}};
}
// The answer, before it is trimmed.
[[gnu::always_inline]] inline Cut AnswerField(std::string_view Line) {
  return {AnswerColumn, static_cast<int>(Line.size())};
}
// The bytes that Mid gives for a cut whose count is not below 0.
[[gnu::always_inline]] inline std::string_view Piece(const std::string_view& Line, Cut C) {
  const std::size_t Start = static_cast<std::size_t>(C.Start), Count = static_cast<std::size_t>(C.Count);
  if (Start > Line.size()) return {};
  const std::size_t Rest = Line.size() - Start + 1;
  return std::string_view(Line.data() + Start - 1, Count < Rest ? Count : Rest);
}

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
// them; most lines fit far inside it, and only the others need PeakOf.
constexpr LinePeak PeakAtMost(std::size_t Length, std::size_t Record) {
  constexpr std::size_t Over = string_space::Occupied(1) - 1;  // what a text's block takes beyond its bytes, at most
  // While it is read: the line so far, a piece of it and the two joined.
  const std::size_t Reading = 2 * Length + 3 * Over;
  // From then on, at once at most: the line in two forms, its first word in
  // two, the fields (the name at most the line, the date and the time their
  // lengths) each with a piece of it and two forms of it quoted (twice its
  // bytes), and the record in two forms, grown by the fields quoted with
  // their quotes and commas: 18 texts. Summed here by the line's bytes and
  // the rest, so that a line costs one multiply.
  constexpr std::size_t Dated = DateLength + TimeLength;
  constexpr std::size_t ByByte = 2 + 2 + 6 + 2 * 2;
  constexpr std::size_t Rest = 6 * Dated + 2 * (2 * Dated + 6 * Quote.size() + 3 * Comma.size()) + 18 * Over;
  const std::size_t Converting = ByByte * Length + 2 * Record + Rest;
  return {static_cast<std::uint32_t>(Reading), static_cast<std::uint32_t>(Converting)};
}

// The read statement of the loop, and the turns of the loop that can be
// taken on the read buffer's bytes (convert/ahead.cpp): true when the lines
// held are all taken, false with the next line read into Line.
bool ConvertedAhead(Text& Line, Text& Record, std::int16_t In, std::int16_t Out, Where Statement = Where::current());

}  // namespace varno
