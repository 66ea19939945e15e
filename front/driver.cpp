#include <string>

#include "front/program.hpp"
#include "front/words.hpp"
#include "runtime/channels.hpp"
#include "runtime/run_end.hpp"
#include "runtime/startup.hpp"

namespace varno {

std::int16_t ConsoleChannel;
Text CommandTail;
Text Options;
Text AnswerFileSpec;
Text MMFileSpec;
bool OptAppend;
bool OptOverwrite;
bool OptShare;
bool OptUpper;
bool OptExclude;
bool ConvertAhead = true;

void ProgramMain() {
  ConsoleChannel = LowestFreeChannel();
  OpenChannel("CONS:", ConsoleChannel, kOutputMode);
  PrintLine(ConsoleChannel, "");
  PrintLine(ConsoleChannel, "Varno [v1.0a, 11-Oct-89] PCBoard 14.x Answer File To MailMerge File Utility");
  PrintLine(ConsoleChannel, "Written by the Varno developers; free to use and to share, with no warranty.");
  PrintLine(ConsoleChannel, "");

  CommandTail = SpellWords(ReadCommandTail());
  OptAppend = OptOverwrite = OptShare = OptUpper = OptExclude = false;
  switch (CountWords(CommandTail)) {
    case 2:
      AnswerFileSpec = WordAt(CommandTail, 1);
      MMFileSpec = WordAt(CommandTail, 2);
      break;
    case 3:
      Options = Upper(WordAt(CommandTail, 1));
      for (int i = 1; i <= Len(Options); ++i) {
        Text Letter = Mid(Options, i, 1);
        std::string_view L = Letter;
        if (L == "-") {
        } else if (L == "A") {
          OptAppend = true;
        } else if (L == "O") {
          OptOverwrite = true;
        } else if (L == "S") {
          OptShare = true;
        } else if (L == "U") {
          OptUpper = true;
        } else if (L == "X") {
          OptExclude = true;
        } else {
          PrintText(ConsoleChannel, "ERROR: Unknown option (");
          PrintText(ConsoleChannel, Letter);
          PrintLine(ConsoleChannel, ").");
          NormalEnd(kMisused);
        }
      }
      AnswerFileSpec = WordAt(CommandTail, 2);
      MMFileSpec = WordAt(CommandTail, 3);
      break;
    default:
      PrintLine(ConsoleChannel, "  VARNO [-]Options AnswerFileSpec MMFileSpec");
      PrintLine(ConsoleChannel, "");
      PrintLine(ConsoleChannel, "  `AnswerFileSpec' is the PCBoard script answer file to process (Required)");
      PrintLine(ConsoleChannel, "  `MMFileSpec' is the file to receive the MailMerge output (Required)");
      PrintLine(ConsoleChannel, "  `Options' modify Varno's operation as follows:");
      PrintLine(ConsoleChannel, "    -a Appends output to MMFileSpec if it exists");
      PrintLine(ConsoleChannel, "    -o Overwrites MMFileSpec if it exists");
      PrintLine(ConsoleChannel, "    -s Uses file sharing for multiuser/multitasking environments");
      PrintLine(ConsoleChannel, "    -u Converts all output to upper case");
      PrintLine(ConsoleChannel, "    -x Excludes User Name, Date and Time from output");
      NormalEnd(kMisused);
  }
  if (OptAppend && OptOverwrite) {
    PrintLine(ConsoleChannel, "ERROR: Appending (-a) and overwriting (-o) are mutually exclusive.");
    NormalEnd(kMisused);
  }
  ConvertAnswers();
}

void ForgetProgramTexts() {
  CommandTail = Text();
  Options = Text();
  AnswerFileSpec = Text();
  MMFileSpec = Text();
  ForgetConversionTexts();
}

}  // namespace varno
