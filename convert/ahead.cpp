// The conversion of the lines ahead: turns of the conversion loop taken on
// views of the read buffer's bytes, to the same effect as the loop's own
// statements.
#include <cstring>

#include "convert/rules.hpp"
#include "front/program.hpp"
#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"
#include "runtime/scan.hpp"

namespace varno {
namespace {
// The scans are the build's own kernels (runtime/scan.hpp), each the index
// of the first byte sought in Bytes, or its size when there is none: on a
// host sixteen or eight bytes at a time, in the DOS build a 386's words and
// its string and bit-scan instructions. All are held to one byte-by-byte
// model, so the answers stay those of the loop's statements.
// CopyUpTo: a field's bytes up to its next quote, which the copy doubles.
std::size_t CopyUpTo(char* Out, std::string_view Bytes, char C) {
  return scan::CopyUpTo(Out, Bytes.data(), Bytes.size(), C);
}
// FirstOf: the first word's end, at a space, or at a quote, which sends
// the line to the loop. Find: a quote in an answer.
std::size_t FirstOf(std::string_view Bytes, char A, char B) { return scan::FirstOf(Bytes.data(), Bytes.size(), A, B); }
std::size_t Find(std::string_view Bytes, char C) { return scan::Find(Bytes.data(), Bytes.size(), C); }

// A field between its quotes, every quote in it doubled: the bytes up to
// each quote in one copy. Where it ends.
char* PutQuoted(char* Out, std::string_view Field) {
  *Out++ = Quote[0];
  for (std::size_t Plain; !Field.empty(); Field.remove_prefix(Plain)) {
    Out += Plain = CopyUpTo(Out, Field, Quote[0]);
    if (Plain < Field.size()) {
      *Out++ = Quote[0];
      *Out++ = Quote[0];
      ++Plain;
    }
  }
  *Out++ = Quote[0];
  return Out;
}
}  // namespace

// The read statement of the conversion loop (convert.cpp), and as many turns of the loop as
// take the lines ahead without coming near a limit: those are converted
// here on views of their bytes, to the same dots, the same Line and
// PendingRecord and the same account of the string space. True when the
// lines held are all taken, for the loop to go on at its test; false with
// the next line read into Line, as the read statement leaves it, for the
// loop to convert. A line goes to the loop when converting it here could
// end otherwise: a header whose comma is missing or before column 7, a
// first word with a quote in it, a line whose turn the string space left
// cannot hold (PeakOf), a line of more than a block, the first record (the
// loop's statement that writes records has not run yet), and every line
// under -u. Lines are read as the read statement reads them: a line held
// whole in the read buffer is taken from there, any other one by ReadLine.
bool ConvertedAhead(Text& Line, Text& PendingRecord, std::int16_t SourceChannel, std::int16_t TargetChannel,
                    Where Statement) {
  constexpr std::size_t Most = kBlockSize;  // the longest line converted here; none whole in the read buffer is longer
  // One dot for each line taken since the last read, shown from a row of
  // them (not a buffer on the stack, which is 2 KB on DOS).
  constexpr std::string_view DotRow = "................................................................";
  InputWindow Lines(SourceChannel);
  BlockAppender Records(TargetChannel);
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
      PrintText(ConsoleChannel, std::string_view(DotRow.data(), Shown), Statement);
    }
  };
  // Converts one line, or leaves everything as it was and says so.
  auto Convert = [&](std::string_view Raw, bool InLine) __attribute__((always_inline)) {
    if (Raw.size() > Most) return false;
    std::string_view Trimmed = Trim(Raw);  // follows its bytes where the record's room moves them
    const std::size_t Record = PendingRecord.View().size();
    // Room for every step of the loop's statements for this line: while it
    // is read (unless it has been), and from then on, when the line before
    // it has gone.
    auto Within = [&](LinePeak Need) { return (InLine || Need.Reading <= Free) && Need.Converting <= Free + LineRoom; };
    const bool Fits = Within(PeakAtMost(Raw.size(), Record)) || Within(PeakOf(Raw, Record));
    auto Done = [&]() __attribute__((always_inline)) {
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
    if (Record > 0 && IsRuleLine(Trimmed)) {
      // The record goes as the loop's statement that writes records: the
      // dots before it first, should a block it finishes fail to go.
      if (!Fits || !Records.Ready()) return false;
      Done();
      if (!Records.Fits(Record + 2)) Settle();
      Records.Print(PendingRecord);
      Free += RecordRoom;
      RecordRoom = 0;
      PendingRecord.Assign("");
      return true;
    }
    // A keyword as the first word ends there, without a quote.
    const bool Header = StartsWithKeyword(Trimmed, HeaderWord),
               Answers = !Header && StartsWithKeyword(Trimmed, AnswerWord);
    // Any other first word ends at a space, or at a quote, which sends the
    // line to the loop.
    if (!Header && !Answers) {
      const std::size_t Word = FirstOf(Trimmed, ' ', Quote[0]);
      if (Word < Trimmed.size() && Trimmed[Word] == Quote[0]) return false;
    }
    // What the line adds to the record, its fields with quotes doubled,
    // goes straight after the record's bytes, to be kept if it fits. Its
    // room is asked only for a line whose statements fit the string space,
    // which then holds it (on DOS, where the heap is the string space).
    if (!Fits) return false;
    char* Start = nullptr;
    char* Out = nullptr;
    // A line in Line is read through views of its bytes, which the record's
    // room may move where the heap gathers its texts (DOS): the views follow.
    const char* Base = Raw.data();
    auto Follow = [&](auto&... Views) __attribute__((always_inline)) {
      if (!InLine || Line.View().data() == Base) return;
      const std::ptrdiff_t Shift = Line.View().data() - Base;
      for (std::string_view* View : {&Trimmed, &Views...})
        if (View->data() != nullptr) *View = std::string_view(View->data() + Shift, View->size());
      Base = Line.View().data();
    };
    // The room for the fields: just what they take when no quote is doubled
    // (the record's block then grows once, and needs no trimming after),
    // else the most that they could.
    const std::size_t Separator = Record > 0 ? Comma.size() : 0;
    auto Unquoted = [](std::string_view Bytes) { return Find(Bytes, Quote[0]) == Bytes.size(); };
    if (Header && !OptExclude) {
      const HeaderCuts Cuts = HeaderFields(Trimmed);
      if (Cuts.Name.Count < 0) return false;
      std::string_view Name = Piece(Trimmed, Cuts.Name), Date = Piece(Trimmed, Cuts.Date),
                       Time = Piece(Trimmed, Cuts.Time);
      Start = Out = PendingRecord.Room(2 * Raw.size() + 40);  // three fields, quotes doubled
      Follow(Name, Date, Time);
      if (Record > 0) *Out++ = Comma[0];
      Out = PutQuoted(Out, Name);
      *Out++ = Comma[0];
      Out = PutQuoted(Out, Date);
      *Out++ = Comma[0];
      Out = PutQuoted(Out, Time);
    } else if (Answers) {
      std::string_view Answer = Trim(Piece(Trimmed, AnswerField(Trimmed)));
      if (Unquoted(Answer)) {  // the answer as it is, between its quotes
        Start = Out = PendingRecord.Room(Separator + Answer.size() + 2);
        Follow(Answer);
        if (Record > 0) *Out++ = Comma[0];
        *Out++ = Quote[0];
        if (!Answer.empty()) std::memcpy(Out, Answer.data(), Answer.size());
        Out += Answer.size();
        *Out++ = Quote[0];
      } else {
        Start = Out = PendingRecord.Room(2 * Raw.size() + 3);
        Follow(Answer);
        if (Record > 0) *Out++ = Comma[0];
        Out = PutQuoted(Out, Answer);
      }
    }
    const std::size_t Added = static_cast<std::size_t>(Out - Start);
    std::uint32_t Room = string_space::Occupied(Record + Added);
    if (Record + Added > static_cast<std::size_t>(kMaxTextLength)) return false;
    Free -= Room - RecordRoom;
    RecordRoom = Room;
    if (Added > 0) PendingRecord.Grow(Added);
    return Done();
  };
  const bool Taking = ConvertAhead && !OptUpper;
  for (;;) {
    std::string_view Raw = Lines.Ahead();
    if (Raw.data() != nullptr && Taking && Convert(Raw, false)) {
      Lines.Pass(Raw);
      continue;
    }
    Settle();
    if (!Lines.Held()) return true;
    Line = ReadLine(SourceChannel, Statement);
    Free = string_space::Size() - string_space::Used();
    LineRoom = string_space::Occupied(Line.View().size());
    if (!Taking || !Convert(Line.View(), true)) return false;
  }
}

}  // namespace varno
