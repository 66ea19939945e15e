#include "front/program.hpp"
#include "front/words.hpp"
#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"
#include "runtime/scan.hpp"
namespace varno {
bool ConvertedAhead(Where Statement = Where::current());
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
  while (!AtEnd(SourceChannel)) {
    if (ConvertedAhead()) continue;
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

namespace {
// The fast path's scans are the build's own kernels (runtime/scan.hpp),
// each the index of the first byte sought in Bytes, or its size when there
// is none. A 64-bit host's kernel takes eight bytes at a time; the DOS
// build's takes a 386's words and its string and bit-scan instructions.
// Both are held to one byte-by-byte model; the fast path's answers stay
// those of the loop's statements.
// CopyUpTo: a field's bytes up to its next quote, which the copy doubles.
std::size_t CopyUpTo(char* Out, std::string_view Bytes, char C) {
  return scan::CopyUpTo(Out, Bytes.data(), Bytes.size(), C);
}
// FirstOf: the first word's end, at a space, or at a quote, which sends
// the line to the loop.
std::size_t FirstOf(std::string_view Bytes, char A, char B) { return scan::FirstOf(Bytes.data(), Bytes.size(), A, B); }
}  // namespace

// The read statement of the loop above, and as many turns of the loop as
// take the lines ahead without coming near a limit: those are converted
// here on views of their bytes, to the same dots, the same Line and
// PendingRecord and the same account of the string space. True when the
// lines held are all taken, for the loop to go on at its test; false with
// the next line read into Line, as the read statement leaves it, for the
// loop to convert. A line goes to the loop when converting it here could
// end otherwise: a header whose comma is missing or before column 7, a
// first word with a quote in it, a line or a record near the end of the
// string space, a line of more than 512 bytes, the first record (the
// loop's statement that writes records has not run yet), and every line
// under -u. Lines are read as the read statement reads them: a line held
// whole in the read buffer is taken from there, any other one by ReadLine.
bool ConvertedAhead(Where Statement) {
  constexpr std::size_t Most = 512;  // the longest line converted here; none whole in the read buffer is longer
  // One dot for each line taken since the last read, shown from a row of
  // them (not a buffer on the stack, which is 2 KB on DOS).
  constexpr std::string_view DotRow = "................................................................";
  std::size_t Dots = 0;
  std::string_view Taken;  // the last line taken from the read buffer, trimmed, not yet in Line
  // The string space left, and what Line and PendingRecord take of it.
  std::uint32_t Free = string_space::Size() - string_space::Used();
  std::uint32_t LineRoom = string_space::Occupied(Line.View().size());
  std::uint32_t RecordRoom = string_space::Occupied(PendingRecord.View().size());

  // The lines taken so far reach Line and the console.
  auto Settle = [&] {
    if (Taken.data() != nullptr) Line.Assign(Taken);
    Taken = {};
    for (std::size_t Shown; Dots > 0; Dots -= Shown) {
      Shown = Dots < DotRow.size() ? Dots : DotRow.size();
      PrintText(ConsoleChannel, std::string_view(DotRow.data(), Shown));
    }
  };
  // Converts one line, or leaves everything as it was and says so.
  auto Convert = [&](std::string_view Raw, bool InLine) {
    if (Raw.size() > Most) return false;
    std::string_view Trimmed = Raw;
    while (!Trimmed.empty() && Trimmed.front() == ' ') Trimmed.remove_prefix(1);
    while (!Trimmed.empty() && Trimmed.back() == ' ') Trimmed.remove_suffix(1);
    const std::size_t Record = PendingRecord.View().size();
    const std::uint32_t LineCopies = 16 * static_cast<std::uint32_t>(Raw.size()) + 300;  // the most its steps hold
    auto Done = [&] {
      std::uint32_t Room = string_space::Occupied(Trimmed.size());
      Free += LineRoom - Room;
      LineRoom = Room;
      if (InLine)
        Line.Assign(Trimmed);
      else
        Taken = Trimmed;
      ++Dots;
      return true;
    };
    if (Record > 0 && !Trimmed.empty() && Trimmed[0] == '*' &&
        Trimmed.find_first_not_of('*') == std::string_view::npos) {
      // The record goes as the loop's statement that writes records: the
      // dots before it first, should a block it finishes fail to go.
      if (LineCopies > Free || !PrintsLineAgain(TargetChannel)) return false;
      Done();
      if (!TakesWithoutWriting(TargetChannel, Record + 2)) Settle();
      PrintLineAgain(TargetChannel, PendingRecord);
      Free += RecordRoom;
      RecordRoom = 0;
      PendingRecord.Assign("");
      return true;
    }
    std::size_t Word = FirstOf(Trimmed, ' ', '"');  // the first word's end
    if (Word < Trimmed.size() && Trimmed[Word] == '"') return false;
    auto Is = [First = std::string_view(Trimmed.data(), Word)](std::string_view Keyword) {
      if (First.size() != Keyword.size()) return false;
      for (std::size_t i = 0; i < Keyword.size(); ++i)  // a letter of the keyword in either case
        if (Keyword[i] >= 'A' && Keyword[i] <= 'Z' ? (First[i] & ~0x20) != Keyword[i] : First[i] != Keyword[i])
          return false;
      return true;
    };
    // What the line adds to the record, its fields with quotes doubled,
    // goes straight after the record's bytes, to be kept if it fits.
    char* Extension = nullptr;
    std::size_t Added = 0;
    auto Put = [&](char C) { Extension[Added++] = C; };
    // A field between its quotes, every quote in it doubled: the bytes up
    // to each quote in one copy, eight at a time on a 64-bit host.
    auto PutField = [&](std::string_view Field) {
      char* Out = Extension + Added;
      *Out++ = '"';
      for (std::size_t Plain; !Field.empty(); Field.remove_prefix(Plain)) {
        Out += Plain = CopyUpTo(Out, Field, '"');
        if (Plain < Field.size()) {
          *Out++ = '"';
          *Out++ = '"';
          ++Plain;
        }
      }
      *Out++ = '"';
      Added = static_cast<std::size_t>(Out - Extension);
    };
    auto From = [&](std::size_t Start, std::size_t Length) {  // Mid(Trimmed, Start, Length)
      if (Start > Trimmed.size()) return std::string_view();
      std::size_t Rest = Trimmed.size() - Start + 1;
      return std::string_view(Trimmed.data() + Start - 1, Length < Rest ? Length : Rest);
    };
    if (Is("FROM:") && !OptExclude) {
      Extension = PendingRecord.Room(2 * Raw.size() + 40);  // three fields, quotes doubled
      std::size_t Column = Trimmed.find(',') + 1;
      if (Column < 7) return false;
      std::size_t Paren = Trimmed.find('(') + 1;
      if (Record > 0) Put(',');
      PutField(From(7, Column - 7));
      Put(',');
      PutField(From(Column + 2, 8));
      Put(',');
      PutField(Paren > 0 ? From(Paren + 1, 5) : From(1, 5));
    } else if (Is("A:")) {
      Extension = PendingRecord.Room(2 * Raw.size() + 3);
      std::string_view Answer = From(3, Trimmed.size());
      while (!Answer.empty() && Answer.front() == ' ') Answer.remove_prefix(1);
      while (!Answer.empty() && Answer.back() == ' ') Answer.remove_suffix(1);
      if (Record > 0) Put(',');
      PutField(Answer);
    }
    // The most that the loop's statements hold at once for this line: two
    // steps of the record's chain besides the record, and a few copies of
    // the line.
    std::uint32_t Room = string_space::Occupied(Record + Added);
    if (2 * Room + LineCopies > Free || Record + Added > static_cast<std::size_t>(kMaxTextLength)) return false;
    Free -= Room - RecordRoom;
    RecordRoom = Room;
    if (Added > 0) PendingRecord.Grow(Added);
    return Done();
  };
  for (;;) {
    std::string_view Raw = PlainLineAhead(SourceChannel);
    if (Raw.data() != nullptr && ConvertAhead && !OptUpper && Convert(Raw, false)) {
      PassLine(SourceChannel, Raw);
      continue;
    }
    Settle();
    if (!LineHeld(SourceChannel)) return true;
    Line = ReadLine(SourceChannel, Statement);
    Free = string_space::Size() - string_space::Used();
    LineRoom = string_space::Occupied(Line.View().size());
    if (!ConvertAhead || OptUpper || !Convert(Line.View(), true)) return false;
  }
}

void ForgetConversionTexts() {
  PendingRecord = Text();
  Line = Text();
}

}  // namespace varno
