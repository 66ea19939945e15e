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
  OpenChannel("CONS:", ConsoleChannel, kOutputMode, Address(0x0019));
  PrintLine(ConsoleChannel, "", Address(0x001A));
  PrintLine(ConsoleChannel, "Varno [v1.0a, 11-Oct-89] PCBoard 14.x Answer File To MailMerge File Utility",
            Address(0x001B));
  PrintLine(ConsoleChannel, "Written by the Varno developers; free to use and to share, with no warranty.",
            Address(0x001C));
  PrintLine(ConsoleChannel, "", Address(0x001D));

  CommandTail = SpellWords(ReadCommandTail(Address(0x001F)));
  OptAppend = OptOverwrite = OptShare = OptUpper = OptExclude = false;
  switch (CountWords(CommandTail)) {
    case 2:
      AnswerFileSpec = WordAt(CommandTail, 1);
      MMFileSpec = WordAt(CommandTail, 2);
      break;
    case 3:
      Options = Upper(WordAt(CommandTail, 1), Address(0x0027));
      for (int i = 1; i <= Len(Options); ++i) {
        Text Letter = Mid(Options, i, 1, Address(0x0029));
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
          PrintText(ConsoleChannel, "ERROR: Unknown option (", Address(0x0037));
          PrintText(ConsoleChannel, Letter, Address(0x0038));
          PrintLine(ConsoleChannel, ").", Address(0x0039));
          NormalEnd(kMisused, Address(0x003A));
        }
      }
      AnswerFileSpec = WordAt(CommandTail, 2);
      MMFileSpec = WordAt(CommandTail, 3);
      break;
    default:
      PrintLine(ConsoleChannel, "  VARNO [-]Options AnswerFileSpec MMFileSpec", Address(0x0041));
      PrintLine(ConsoleChannel, "", Address(0x0042));
      PrintLine(ConsoleChannel, "  `AnswerFileSpec' is the PCBoard script answer file to process (Required)",
                Address(0x0043));
      PrintLine(ConsoleChannel, "  `MMFileSpec' is the file to receive the MailMerge output (Required)",
                Address(0x0044));
      PrintLine(ConsoleChannel, "  `Options' modify Varno's operation as follows:", Address(0x0045));
      PrintLine(ConsoleChannel, "    -a Appends output to MMFileSpec if it exists", Address(0x0046));
      PrintLine(ConsoleChannel, "    -o Overwrites MMFileSpec if it exists", Address(0x0047));
      PrintLine(ConsoleChannel, "    -s Uses file sharing for multiuser/multitasking environments", Address(0x0048));
      PrintLine(ConsoleChannel, "    -u Converts all output to upper case", Address(0x0049));
      PrintLine(ConsoleChannel, "    -x Excludes User Name, Date and Time from output", Address(0x004A));
      NormalEnd(kMisused, Address(0x004B));
  }
  if (OptAppend && OptOverwrite) {
    PrintLine(ConsoleChannel, "ERROR: Appending (-a) and overwriting (-o) are mutually exclusive.", Address(0x004E));
    NormalEnd(kMisused, Address(0x004F));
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
