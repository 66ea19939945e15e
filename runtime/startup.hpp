// Start-up and the critical-error handling around the program's statements.
//
// Contract: RunVarno checks the platform (DOS version, memory), takes over
// the critical-error vector, notes the redirection of standard input and
// output, switches break checking off and runs the program; it never
// returns. A start-up failure ends the run with its own report. A critical
// error in any DOS call ends the run with the fatal error that fits it.
// RestoreStartUp, called by the end sequence, puts back what start-up
// changed, once.
#pragma once

#include "dos/dos.hpp"
#include "runtime/text.hpp"

namespace varno {

// `forget` empties the program's module-wide texts as the run ends: no
// text outlives the run that made it.
[[noreturn]] void RunVarno(dos::Dos& dos, void (*program)(), void (*forget)() = nullptr);
void RestoreStartUp();
// Sets the redirection flags: standard input and output are redirected
// unless DOS reports them as the console.
void NoteRedirection();

// The run's critical-error handler (24h): the failed call is abandoned and
// the run ends with the fatal error that fits, unless a write of held
// blocks is under way, which fails and meets the error at its block.
dos::CriticalAction OnCriticalError(const dos::CriticalError& e);

// The command tail from the program segment prefix: leading spaces
// skipped, cut before the first CR or NUL, a-z upper-cased.
Text ReadCommandTail(Where where = Where::current());
// The same tail before the a-z mapping, the words spelled as typed; and
// the spelling of one of its words, for the platform's names.
std::string TypedCommandTail();
void SpellCommandWord(std::string_view word, std::string_view typed);

// The data area below the string space: static data and the 2 KB stack.
inline constexpr std::uint32_t kStackTop = 65536 - string_space::kNormalSize;

}  // namespace varno
