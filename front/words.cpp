#include "front/words.hpp"

namespace varno {

namespace {
constexpr std::string_view Space = " ";
constexpr std::string_view Quote = "\"";

enum class Taken { Last, Plain, Quoted, Unclosed };

// Takes the next word from the front of Rest.
Taken TakeWord(Text& Rest, Text& Word) {
  std::int16_t Gap = Find(Rest, Space);
  if (Gap == 0) {
    Word = Copy(Rest);
    if (Left(Word, 1).View() == Quote) Word = Mid(Word, 2, Len(Word));
    if (Right(Word, 1).View() == Quote) Word = Left(Word, Len(Word) - 1);
    return Taken::Last;
  }
  Text Token = Left(Rest, Gap - 1);
  std::int16_t Open = Find(Token, Quote);
  if (Open == 0) {
    Word = std::move(Token);
    Rest = TrimLeft(Mid(Rest, Gap + 1, Len(Rest)));
    return Taken::Plain;
  }
  std::int16_t Close = FindFrom(Open + 1, Rest, Quote);
  if (Close == 0) {
    Word = Text();
    return Taken::Unclosed;
  }
  Word = Mid(Rest, Open + 1, Close - Open - 1);
  Rest = TrimLeft(Mid(Rest, Close + 1, Len(Rest)));
  return Taken::Quoted;
}
}  // namespace

// After an unclosed quote the rest cannot be split: that word counts as
// one, and the count ends there.
std::int16_t CountWords(std::string_view text) {
  Text Rest = TrimRight(TrimLeft(text));
  if (Len(Rest) == 0) return 0;
  std::int16_t Count = 0;
  Text Word;
  for (;;) {
    Taken Kind = TakeWord(Rest, Word);
    ++Count;
    if (Kind == Taken::Last || Kind == Taken::Unclosed) return Count;
    if (Kind == Taken::Quoted && Len(Rest) == 0) return Count;
  }
}

Text WordAt(std::string_view text, int n) {
  Text Rest = TrimRight(TrimLeft(text));
  Text Word;
  for (int Number = 1; Number <= n; ++Number) {
    Taken Kind = TakeWord(Rest, Word);
    if (Number == n) return Word;
    if (Kind == Taken::Last || Kind == Taken::Unclosed) break;
  }
  return Text();
}

}  // namespace varno
