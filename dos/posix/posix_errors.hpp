#pragma once

#include <cstdint>

#include "dos/common.hpp"

namespace dos {

HostFault MapHostError(int error);

}  // namespace dos
