#include "front/program.hpp"
#include "front/words.hpp"
#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"

namespace varno {
bool ConvertedAhead(Text& Line, Text& Record, std::int16_t In, std::int16_t Out, Where Statement = Where::current());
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
    if (ConvertedAhead(Line, PendingRecord, SourceChannel, TargetChannel)) continue;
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

void ForgetConversionTexts() {
  PendingRecord = Text();
  Line = Text();
}

}  // namespace varno
