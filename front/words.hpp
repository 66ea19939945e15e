// Splitting a text into words at spaces; a double quote groups a word.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.hpp"

namespace varno {
std::int16_t CountWords(std::string_view text);
Text WordAt(std::string_view text, int n);
}  // namespace varno
