// The DOS of the run: every service the runtime uses goes through it.
#pragma once

#include "dos/dos.hpp"

namespace varno {
dos::Dos& Platform();
void UsePlatform(dos::Dos& dos);
}  // namespace varno
