#pragma once

#include <cstdint>

#include "dos/dos.hpp"

namespace dos {

struct HostFault {
  enum Kind : std::uint8_t { Error, Critical, Short } kind;
  Status code;               // Error: the DOS error; Critical: the code on a disk
  Status extended;           // Error: the extended error where it says more
  std::uint8_t device_code;  // Critical: the code on a character device
};

HostFault MapHostError(int error);

}  // namespace dos
