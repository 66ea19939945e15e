#include "front/program.hpp"
#include "front/words.hpp"
#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"

namespace varno {
void ConvertOrdinaryLines();
namespace {
std::int16_t SourceChannel;
std::int16_t TargetChannel;
Text PendingRecord;
Text Line;

constexpr std::string_view Rule = "*";
constexpr std::string_view Quote = "\"";
constexpr std::string_view Comma = ",";

// True when Subject is not empty and every character of it is the first
// character of Pattern.
bool IsRunOf(std::string_view Subject, std::string_view Pattern) {
  return Len(Subject) > 0 && Repeat(Len(Subject), Pattern).View() == Subject;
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
    Written = Join(std::move(Written), Mid(Field, From, At - From + 1), Quote);
    From = At + 1;
    At = FindFrom(From, Field, Quote);
  }
  return Join(std::move(Written), Mid(Field, From, Len(Field)));
}
}  // namespace

void ConvertAnswers() {
  if (!FileExists(AnswerFileSpec)) {
    PrintText(ConsoleChannel, "ERROR: Unable to locate source file [");
    PrintText(ConsoleChannel, AnswerFileSpec);
    PrintLine(ConsoleChannel, "].");
    NormalEnd(kFailed);
  }
  PrintText(ConsoleChannel, "Reading from ");
  PrintText(ConsoleChannel, AnswerFileSpec);
  PrintLine(ConsoleChannel, " ...");
  SourceChannel = LowestFreeChannel();
  OpenChannel(AnswerFileSpec, SourceChannel, OptShare ? kSharedInputMode : kInputMode);

  TargetChannel = LowestFreeChannel();
  bool Exists = FileExists(MMFileSpec);
  if (Exists && OptAppend) {
    PrintText(ConsoleChannel, "Appending to ");
    PrintText(ConsoleChannel, MMFileSpec);
    PrintLine(ConsoleChannel, " ...");
    OpenChannel(MMFileSpec, TargetChannel, kAppendMode);
  } else if (Exists) {
    PrintText(ConsoleChannel, "Overwriting ");
    PrintText(ConsoleChannel, MMFileSpec);
    PrintLine(ConsoleChannel, " ...");
    DeleteFile(MMFileSpec);
    OpenChannel(MMFileSpec, TargetChannel, kOutputMode);
  } else {
    PrintText(ConsoleChannel, "Writing to ");
    PrintText(ConsoleChannel, MMFileSpec);
    PrintLine(ConsoleChannel, " ...");
    OpenChannel(MMFileSpec, TargetChannel, kOutputMode);
  }

  PendingRecord = Text();
  for (ConvertOrdinaryLines(); !AtEnd(SourceChannel); ConvertOrdinaryLines()) {
    Line = ReadLine(SourceChannel);
    if (OptUpper) Line = Upper(std::move(Line));
    Line = TrimLeft(TrimRight(std::move(Line)));
    PrintText(ConsoleChannel, ".");

    if (Len(PendingRecord) > 0 && IsRunOf(Line, Rule)) {
      PrintLine(TargetChannel, PendingRecord);
      PendingRecord = Text();
      continue;
    }
    Text Keyword = Upper(WordAt(Line, 1));
    if (Keyword.View() == "FROM:" && !OptExclude) {
      std::int16_t Column = Find(Line, Comma);
      Text Name = Quoted(Mid(Line, 7, Column - 7));
      Text Date = Quoted(Mid(Line, Column + 2, 8));
      std::int16_t Paren = Find(Line, "(");
      Text Time = Quoted(Paren > 0 ? Mid(Line, Paren + 1, 5) : Left(Line, 5));
      Extend{PendingRecord, Separator(), Quote, Name, Quote, Comma, Quote, Date, Quote, Comma, Quote, Time, Quote};
    } else if (Keyword.View() == "A:") {
      Text Answer = Quoted(TrimLeft(TrimRight(Mid(Line, 3, Len(Line)))));
      Extend{PendingRecord, Separator(), Quote, Answer, Quote};
    }
  }

  PrintLine(ConsoleChannel, "");
  PrintLine(ConsoleChannel, "Complete.");
  CloseChannels({ConsoleChannel, SourceChannel, TargetChannel});
  NormalEnd(kCompleted);
}

// The lines that the loop above would take from the bytes already read,
// without coming near any limit, taken here on views of their bytes: the
// same dots, the same Line and PendingRecord, the same account of the
// string space. What could fail is left to the loop: a line that ReadLine
// must read for, a record that would finish a block of the mail-merge file,
// a header whose comma is missing or before column 7, a first word with a
// quote in it, a line or a record near the end of the string space, and
// every line under -u.
void ConvertOrdinaryLines() {
  if (OptUpper) return;
  constexpr std::size_t Most = 512;  // a line whole in the read buffer is no longer
  char Dots[Most];                   // one for each line taken
  char Extension[4 * Most];          // what a line adds to the record: its fields, quotes doubled
  std::uint32_t Free = string_space::Size() - string_space::Used();
  std::string_view Taken;  // the last line taken, trimmed
  std::size_t Count = 0;
  for (std::string_view Raw = PlainLineAhead(SourceChannel); Raw.data() != nullptr;
       Raw = PlainLineAhead(SourceChannel)) {
    std::string_view Trimmed = Raw;
    while (!Trimmed.empty() && Trimmed.front() == ' ') Trimmed.remove_prefix(1);
    while (!Trimmed.empty() && Trimmed.back() == ' ') Trimmed.remove_suffix(1);
    std::size_t Record = PendingRecord.View().size();
    std::uint32_t LineCopies = 16 * static_cast<std::uint32_t>(Raw.size()) + 300;  // the most the line's steps hold
    std::uint32_t Stored = string_space::Occupied(Taken.data() != nullptr ? Taken.size() : Line.View().size());
    if (Record > 0 && !Trimmed.empty() && Trimmed.find_first_not_of('*') == std::string_view::npos) {
      if (LineCopies > Free || !TakesWithoutWriting(TargetChannel, Record + 2)) break;
      PrintLine(TargetChannel, PendingRecord);
      Free += string_space::Occupied(Record) + Stored - string_space::Occupied(Trimmed.size());
      PendingRecord.Assign("");
      PassLine(SourceChannel, Raw);
      Taken = Trimmed;
      Dots[Count++] = '.';
      continue;
    }
    std::size_t Word = 0;  // the first word's end
    while (Word < Trimmed.size() && Trimmed[Word] != ' ' && Trimmed[Word] != '"') ++Word;
    if (Word < Trimmed.size() && Trimmed[Word] == '"') break;
    std::string_view First = Trimmed.substr(0, Word);
    auto Is = [First](std::string_view Word) {
      if (First.size() != Word.size()) return false;
      for (std::size_t i = 0; i < Word.size(); ++i)
        if ((First[i] >= 'a' && First[i] <= 'z' ? First[i] - 'a' + 'A' : First[i]) != Word[i]) return false;
      return true;
    };
    // Each field between its quotes, every quote in it doubled.
    std::size_t Added = 0;
    auto Put = [&](char C) { Extension[Added++] = C; };
    auto PutField = [&](std::string_view Field) {
      char* Out = Extension + Added;
      *Out++ = '"';
      // Eight bytes at a time while none of them is a quote.
      constexpr std::uint64_t Ones = 0x0101010101010101u, Quotes = 0x22 * Ones, Highs = 0x80 * Ones;
      while (Field.size() >= 8) {
        std::uint64_t Bytes;
        __builtin_memcpy(&Bytes, Field.data(), 8);
        std::uint64_t Apart = Bytes ^ Quotes;
        if ((Apart - Ones) & ~Apart & Highs) break;
        __builtin_memcpy(Out, &Bytes, 8);
        Out += 8;
        Field.remove_prefix(8);
      }
      for (char C : Field) {
        *Out++ = C;
        if (C == '"') *Out++ = '"';
      }
      *Out++ = '"';
      Added = static_cast<std::size_t>(Out - Extension);
    };
    auto From = [&](std::size_t Start, std::size_t Count) {  // Mid(Trimmed, Start, Count)
      return Start > Trimmed.size() ? std::string_view() : Trimmed.substr(Start - 1, Count);
    };
    if (Is("FROM:") && !OptExclude) {
      std::size_t Column = Trimmed.find(',') + 1;
      if (Column < 7) break;
      std::size_t Paren = Trimmed.find('(') + 1;
      if (Record > 0) Put(',');
      PutField(From(7, Column - 7));
      Put(',');
      PutField(From(Column + 2, 8));
      Put(',');
      PutField(Paren > 0 ? From(Paren + 1, 5) : Trimmed.substr(0, 5));
    } else if (Is("A:")) {
      std::string_view Answer = From(3, Trimmed.size());
      while (!Answer.empty() && Answer.front() == ' ') Answer.remove_prefix(1);
      while (!Answer.empty() && Answer.back() == ' ') Answer.remove_suffix(1);
      if (Record > 0) Put(',');
      PutField(Answer);
    }
    // The most that the loop's statements hold at once for this line: two
    // steps of the record's chain besides the record, and a few copies of
    // the line.
    std::uint32_t Peak = 2 * string_space::Occupied(Record + Added) + LineCopies;
    if (Peak > Free || Record + Added > static_cast<std::size_t>(kMaxTextLength)) break;
    Free -= string_space::Occupied(Record + Added) - string_space::Occupied(Record);
    Free += Stored - string_space::Occupied(Trimmed.size());
    if (Added > 0) PendingRecord.Add(std::string_view(Extension, Added));
    PassLine(SourceChannel, Raw);
    Taken = Trimmed;
    Dots[Count++] = '.';
  }
  if (Count == 0) return;
  Line.Assign(Taken);
  PrintText(ConsoleChannel, std::string_view(Dots, Count));
}

void ForgetConversionTexts() {
  PendingRecord = Text();
  Line = Text();
}

}  // namespace varno
