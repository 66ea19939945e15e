// The program's module-wide variables and its sequence.
#pragma once

#include <cstdint>

#include "runtime/text.hpp"

namespace varno {

// Set by the driver, read by the conversion; they live for the whole run.
extern std::int16_t ConsoleChannel;
extern Text CommandTail;
extern Text Options;
extern Text AnswerFileSpec;
extern Text MMFileSpec;
extern bool OptAppend;
extern bool OptOverwrite;
extern bool OptShare;
extern bool OptUpper;
extern bool OptExclude;
// True: the lines ahead are converted on views of their bytes where they
// can be. The tests turn it off to hold the fast path against the loop alone.
extern bool ConvertAhead;

void ProgramMain();     // the driver: banner, command tail, options
void ConvertAnswers();  // the conversion that it hands over to

// Empty the module-wide texts as a run ends (the runtime calls the first).
void ForgetProgramTexts();
void ForgetConversionTexts();

}  // namespace varno
