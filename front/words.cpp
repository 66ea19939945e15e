#include "front/words.hpp"

namespace varno {

namespace {
constexpr std::string_view Space = " ";
constexpr std::string_view Quote = "\"";

enum class Taken { Last, Plain, Quoted, Unclosed };

// The scan works on positions in the text itself: the rest R runs from
// From to Last, the last character that is not a space, so no copy of the
// text is made.
struct Rest {
  std::string_view Whole;
  std::int16_t From, Last;
  bool Empty() const { return From > Last; }
};

bool IsSpaceAt(std::string_view T, std::int16_t At) { return FindFrom(At, T, Space, Address(0x0014)) == At; }

// The text without its trailing spaces; the leading ones are passed over
// by TakeWord, as are those between words.
Rest Trimmed(std::string_view T) {
  Rest R{T, 1, Len(T)};
  while (!R.Empty() && IsSpaceAt(T, R.Last)) --R.Last;
  return R;
}

// Takes the next word from the front of R.
Taken TakeWord(Rest& R, Text& Word) {
  std::int16_t Gap = 0;
  while (!R.Empty()) {  // the spaces before the word are passed over
    Gap = FindFrom(R.From, R.Whole, Space, Address(0x0022));
    if (Gap != R.From) break;
    ++R.From;
  }
  if (R.Empty()) Gap = 0;
  if (Gap == 0 || Gap > R.Last) {  // the last word: one edge quote stripped from each end
    std::int16_t First = R.From, Last = R.Last;
    if (First <= Last && Mid(R.Whole, First, 1, Address(0x0029)).View() == Quote) ++First;
    if (First <= Last && Mid(R.Whole, Last, 1, Address(0x002A)).View() == Quote) --Last;
    Word = First <= Last ? Mid(R.Whole, First, Last - First + 1, Address(0x002B)) : Text();
    R.From = R.Last + 1;
    return Taken::Last;
  }
  Text Token = Mid(R.Whole, R.From, Gap - R.From, Address(0x002F));
  std::int16_t Open = Find(Token, Quote);
  Taken Kind = Taken::Plain;
  if (Open == 0) {
    Word = std::move(Token);
    R.From = Gap + 1;
  } else {
    Open = R.From + Open - 1;
    std::int16_t Close = FindFrom(Open + 1, R.Whole, Quote, Address(0x0037));
    if (Close == 0 || Close > R.Last) {
      Word = Text();
      return Taken::Unclosed;
    }
    Word = Mid(R.Whole, Open + 1, Close - Open - 1, Address(0x003C));
    R.From = Close + 1;
    Kind = Taken::Quoted;
  }
  return Kind;
}
}  // namespace

// After an unclosed quote the rest cannot be split: that word is the last.
std::int16_t CountWords(std::string_view text) {
  Rest R = Trimmed(text);
  Carry Kept(R.Whole);  // the words are made while the text is read
  if (R.Empty()) return 0;
  std::int16_t Count = 0;
  Text Word;
  for (;;) {
    Taken Kind = TakeWord(R, Word);
    ++Count;
    if (Kind == Taken::Last || Kind == Taken::Unclosed) return Count;
    // R.Last is the last character that is not a space: no rest of spaces.
    if (Kind == Taken::Quoted && R.Empty()) return Count;
  }
}

Text WordAt(std::string_view text, int n) {
  Rest R = Trimmed(text);
  Carry Kept(R.Whole);  // the words are made while the text is read
  Text Word;
  for (int Number = 1; Number <= n; ++Number) {
    Taken Kind = TakeWord(R, Word);
    if (Number == n) return Word;
    if (Kind == Taken::Last || Kind == Taken::Unclosed) break;
  }
  return Text();
}

// The a-z mapping moves no space and no quote: the typed tail splits into
// the same words, each the typed spelling of the mapped one.
Text SpellWords(Text tail) {
  const std::string typed = TypedCommandTail();
  for (int n = 1, count = CountWords(typed); n <= count; ++n) SpellCommandWord(WordAt(tail, n), WordAt(typed, n));
  return tail;
}

}  // namespace varno
