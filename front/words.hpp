// Splitting a text into words at spaces; a double quote groups a word.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/startup.hpp"  // the tail as typed, for SpellWords
#include "runtime/text.hpp"

namespace varno {
std::int16_t CountWords(std::string_view text);
Text WordAt(std::string_view text, int n);
// Gives the platform each word of the command tail with its spelling as
// typed, split the same way; the tail is returned as it came.
Text SpellWords(Text tail);
}  // namespace varno
