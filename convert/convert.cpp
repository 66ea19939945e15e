#include "convert/rules.hpp"
#include "front/program.hpp"
#include "front/words.hpp"
#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"

namespace varno {
namespace {
std::int16_t SourceChannel;
std::int16_t TargetChannel;
Text PendingRecord;
Text Line;

// The line and field rules (the trim, the rule line, the first words and
// the fields' columns) are in convert/rules.hpp, where the conversion of
// the lines ahead and the peak model read them too.

// True when Subject is not empty and every character of it is the first
// character of Pattern: the run of it as long as Subject is made, for the
// room that it takes, and Subject must be that run.
bool IsRunOf(std::string_view Subject, std::string_view Pattern) {
  if (Len(Subject) == 0) return false;
  Carry Kept(Subject);  // read again once the run is made, which may move its bytes
  const char Run = Repeat(Len(Subject), Pattern, Address(0x0015)).View()[0];
  return IsRun(Subject, Run);
}

// What goes before a field: a comma, unless it is the first of the record.
std::string_view Separator() { return Len(PendingRecord) > 0 ? Comma : std::string_view(); }

// A field as it is written between its quotes: every double quote in it
// doubled, so that a reader of the record gets the field back whole.
Text Quoted(Text Field) {
  std::int16_t At = Find(Field, Quote);
  if (At == 0) return Field;
  Text Written;
  std::int16_t From = 1;
  while (At != 0) {
    Written = Join(Address(0x0023), std::move(Written), Mid(Field, From, At - From + 1, Address(0x0023)), Quote);
    From = At + 1;
    At = FindFrom(From, Field, Quote, Address(0x0025));
  }
  return Join(Address(0x0027), std::move(Written), Mid(Field, From, Len(Field), Address(0x0027)));
}
}  // namespace

void ConvertAnswers() {
  if (!FileExists(AnswerFileSpec, Address(0x002C))) {
    PrintText(ConsoleChannel, "ERROR: Unable to locate source file [", Address(0x002D));
    PrintText(ConsoleChannel, AnswerFileSpec, Address(0x002E));
    PrintLine(ConsoleChannel, "].", Address(0x002F));
    NormalEnd(kFailed, Address(0x0030));
  }
  PrintText(ConsoleChannel, "Reading from ", Address(0x0032));
  PrintText(ConsoleChannel, AnswerFileSpec, Address(0x0033));
  PrintLine(ConsoleChannel, " ...", Address(0x0034));
  SourceChannel = LowestFreeChannel();
  OpenChannel(AnswerFileSpec, SourceChannel, OptShare ? kSharedInputMode : kInputMode, Address(0x0036));

  TargetChannel = LowestFreeChannel();
  bool Exists = FileExists(MMFileSpec, Address(0x0039));
  if (Exists && OptAppend) {
    PrintText(ConsoleChannel, "Appending to ", Address(0x003B));
    PrintText(ConsoleChannel, MMFileSpec, Address(0x003C));
    PrintLine(ConsoleChannel, " ...", Address(0x003D));
    OpenChannel(MMFileSpec, TargetChannel, kAppendMode, Address(0x003E));
  } else if (Exists) {
    PrintText(ConsoleChannel, "Overwriting ", Address(0x0040));
    PrintText(ConsoleChannel, MMFileSpec, Address(0x0041));
    PrintLine(ConsoleChannel, " ...", Address(0x0042));
    DeleteFile(MMFileSpec, Address(0x0043));
    OpenChannel(MMFileSpec, TargetChannel, kOutputMode, Address(0x0044));
  } else {
    PrintText(ConsoleChannel, "Writing to ", Address(0x0046));
    PrintText(ConsoleChannel, MMFileSpec, Address(0x0047));
    PrintLine(ConsoleChannel, " ...", Address(0x0048));
    OpenChannel(MMFileSpec, TargetChannel, kOutputMode, Address(0x0049));
  }

  PendingRecord = Text();
  while (!AtEnd(SourceChannel, Address(0x004D))) {
    if (ConvertedAhead(Line, PendingRecord, SourceChannel, TargetChannel, Address(0x004E))) continue;
    if (OptUpper) Line = Upper(std::move(Line), Address(0x004F));
    Line = TrimLeft(TrimRight(std::move(Line), Address(0x0050)), Address(0x0050));
    PrintText(ConsoleChannel, ".", Address(0x0051));

    if (Len(PendingRecord) > 0 && IsRunOf(Line, Rule)) {
      PrintLine(TargetChannel, PendingRecord, Address(0x0054));
      PendingRecord = Text();
      continue;
    }
    Text Keyword = Upper(WordAt(Line, 1), Address(0x0058));
    if (IsKeyword(Keyword, HeaderWord) && !OptExclude) {
      const HeaderCuts Cuts = HeaderFields(Line);
      Text Name = Quoted(Mid(Line, Cuts.Name.Start, Cuts.Name.Count, Address(0x005B)));
      Text Date = Quoted(Mid(Line, Cuts.Date.Start, Cuts.Date.Count, Address(0x005C)));
      Text Time = Quoted(Mid(Line, Cuts.Time.Start, Cuts.Time.Count, Address(0x005E)));
      // clang-format off
      Extend{Address(0x005F), PendingRecord, Separator(), Quote, Name, Quote, Comma, Quote, Date, Quote, Comma, Quote,
             Time, Quote};
      // clang-format on
    } else if (IsKeyword(Keyword, AnswerWord)) {
      const Cut At = AnswerField(Line);
      Text Answer =
          Quoted(TrimLeft(TrimRight(Mid(Line, At.Start, At.Count, Address(0x0061)), Address(0x0061)), Address(0x0061)));
      Extend{Address(0x0062), PendingRecord, Separator(), Quote, Answer, Quote};
    }
  }

  PrintLine(ConsoleChannel, "", Address(0x0066));
  PrintLine(ConsoleChannel, "Complete.", Address(0x0067));
  CloseChannels({ConsoleChannel, SourceChannel, TargetChannel}, Address(0x0068));
  NormalEnd(kCompleted, Address(0x0069));
}

namespace {
// The string space that the statements above take and give back, counted
// as they go: what is held beyond where the count began, and the most.
struct Account {
  std::int64_t Held = 0, Most = 0;
  void Take(std::size_t Bytes) {
    Held += string_space::Occupied(Bytes);
    if (Held > Most) Most = Held;
  }
  void Give(std::size_t Bytes) { Held -= string_space::Occupied(Bytes); }
  // A text made from one that then goes: both exist for a moment.
  void Replace(std::size_t Old, std::size_t New) {
    Take(New);
    Give(Old);
  }
};

// Quoted(Field) for a field that is held already: it ends holding the
// quoted field in its place. Its length, quotes doubled.
std::size_t QuotedOn(Account& Space, std::string_view Field) {
  std::size_t At = Field.find(Quote[0]);
  if (At == std::string_view::npos) return Field.size();
  std::size_t Written = 0, From = 0;
  for (; At != std::string_view::npos; At = Field.find(Quote[0], From)) {
    std::size_t Piece = At - From + 1;
    Space.Take(Piece);  // Mid(Field, From, ...)
    if (Written == 0)
      Space.Take(Piece);
    else
      Space.Replace(Written, Written + Piece);
    Space.Replace(Written + Piece, Written + Piece + 1);  // and the quote
    Space.Give(Piece);
    Written += Piece + 1;
    From = At + 1;
  }
  std::size_t Rest = Field.size() - From;
  Space.Take(Rest);
  Space.Replace(Written, Written + Rest);
  Space.Give(Rest);
  Space.Give(Field.size());
  return Written + Rest;
}
}  // namespace

LinePeak PeakOf(std::string_view Raw, std::size_t Record) {
  LinePeak Peak;
  // The read statement: pieces of 255 characters, each joined to the line
  // so far while both exist.
  Account Reading;
  for (std::size_t Stored = 0; Stored < Raw.size();) {
    std::size_t Part = Raw.size() - Stored < kReadPiece ? Raw.size() - Stored : kReadPiece;
    Reading.Take(Part);
    if (Stored > 0) {
      Reading.Replace(Stored, Stored + Part);
      Reading.Give(Part);
    }
    Stored += Part;
  }
  Peak.Reading = static_cast<std::uint32_t>(Reading.Most);

  Account Space;
  Space.Take(Raw.size());
  const std::string_view Trimmed = Trim(Raw);
  Space.Replace(Raw.size(), WithoutTrailingSpaces(Raw).size());
  Space.Replace(WithoutTrailingSpaces(Raw).size(), Trimmed.size());
  auto Done = [&] { return Peak.Converting = static_cast<std::uint32_t>(Space.Most), Peak; };
  if (Record > 0 && !Trimmed.empty()) {  // IsRunOf(Line, Rule)
    Space.Take(Trimmed.size());
    Space.Give(Trimmed.size());
    if (IsRuleLine(Trimmed)) return Done();
  }
  // Keyword = Upper(WordAt(Line, 1)), a first word without quotes.
  std::size_t Word = Trimmed.find(' ');
  if (Word == std::string_view::npos) {
    Word = Trimmed.size();
    for (int Edge = 0; Edge < 2 && Word > 0; ++Edge) {  // the last word: each edge character looked at
      Space.Take(1);
      Space.Give(1);
    }
  }
  Space.Take(Word);
  Space.Take(Word);
  Space.Give(Word);
  const std::string_view Keyword = Trimmed.substr(0, Word);
  std::size_t Added = Record > 0 ? Comma.size() : 0;
  if (IsKeyword(Keyword, HeaderWord) && !OptExclude) {
    const HeaderCuts Cuts = HeaderFields(Trimmed);
    for (std::string_view Field : {Piece(Trimmed, Cuts.Name), Piece(Trimmed, Cuts.Date), Piece(Trimmed, Cuts.Time)}) {
      Space.Take(Field.size());
      std::size_t Written = QuotedOn(Space, Field);
      Added += Written + 2 * Quote.size();
    }
    Added += 2 * Comma.size();
  } else if (IsKeyword(Keyword, AnswerWord)) {
    const std::string_view Answer = Piece(Trimmed, AnswerField(Trimmed)), Left = Trim(Answer);
    Space.Take(Answer.size());
    Space.Replace(Answer.size(), WithoutTrailingSpaces(Answer).size());
    Space.Replace(WithoutTrailingSpaces(Answer).size(), Left.size());
    std::size_t Written = QuotedOn(Space, Left);
    Added += Written + 2 * Quote.size();
  } else {
    return Done();
  }
  // Extend{PendingRecord, ...}: each step's result made while the one
  // before it exists; the last step adds the closing quote.
  Space.Take(Record + Added - 1);
  Space.Take(Record + Added);
  return Done();
}

void ForgetConversionTexts() {
  PendingRecord = Text();
  Line = Text();
}

}  // namespace varno
