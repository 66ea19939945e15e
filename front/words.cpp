#include "front/words.hpp"

namespace varno {

namespace {
constexpr std::string_view Space = " ";
constexpr std::string_view Quote = "\"";

enum class Taken { Last, Plain, Quoted, Unclosed };

// Takes the next word from the rest of R, which begins at position From
// (R itself is trimmed once; the rest is a position in it, not a copy).
Taken TakeWord(const Text& R, std::int16_t& From, Text& Word) {
  if (From > 1)  // after a word: the spaces that part it from the next
    while (From <= Len(R) && Mid(R, From, 1).View() == Space) ++From;
  std::int16_t Gap = FindFrom(From, R, Space);
  if (Gap == 0) {  // the last word: one edge quote stripped from each end
    std::int16_t First = From, Last = Len(R);
    if (First <= Last && Mid(R, First, 1).View() == Quote) ++First;
    if (First <= Last && Mid(R, Last, 1).View() == Quote) --Last;
    Word = First <= Last ? Mid(R, First, Last - First + 1) : Text();
    From = Len(R) + 1;
    return Taken::Last;
  }
  Text Token = Mid(R, From, Gap - From);
  std::int16_t Open = Find(Token, Quote);
  if (Open == 0) {
    Word = std::move(Token);
    From = Gap + 1;
    return Taken::Plain;
  }
  Open = From + Open - 1;
  std::int16_t Close = FindFrom(Open + 1, R, Quote);
  if (Close == 0) {
    Word = Text();
    return Taken::Unclosed;
  }
  Word = Mid(R, Open + 1, Close - Open - 1);
  From = Close + 1;
  return Taken::Quoted;
}
}  // namespace

// After an unclosed quote the rest cannot be split: that word counts as
// one, and the count ends there.
std::int16_t CountWords(std::string_view text) {
  Text R = TrimRight(TrimLeft(text));
  if (Len(R) == 0) return 0;
  std::int16_t Count = 0, From = 1;
  Text Word;
  for (;;) {
    Taken Kind = TakeWord(R, From, Word);
    ++Count;
    if (Kind == Taken::Last || Kind == Taken::Unclosed) return Count;
    // R has no trailing spaces: nothing after the closing quote leaves it empty.
    if (Kind == Taken::Quoted && From > Len(R)) return Count;
  }
}

Text WordAt(std::string_view text, int n) {
  Text R = TrimRight(TrimLeft(text));
  std::int16_t From = 1;
  Text Word;
  for (int Number = 1; Number <= n; ++Number) {
    Taken Kind = TakeWord(R, From, Word);
    if (Number == n) return Word;
    if (Kind == Taken::Last || Kind == Taken::Unclosed) break;
  }
  return Text();
}

}  // namespace varno
