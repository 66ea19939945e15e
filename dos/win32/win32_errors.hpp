// The one mapping of Windows errors to DOS.
#pragma once

#include "dos/common.hpp"

namespace dos {

HostFault MapWin32Error(unsigned long error);

}  // namespace dos
