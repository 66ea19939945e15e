// The one mapping of Windows errors to DOS: each error the layer can meet
// becomes a DOS error code, a critical error, or a short write.
#include "dos/win32/win32_errors.hpp"

#include <windows.h>

namespace dos {

namespace {
struct Row {
  unsigned long error;
  HostFault fault;
};

// clang-format off
constexpr Row kRows[] = {
  {ERROR_FILE_NOT_FOUND,       {HostFault::Error, kFileNotFound, 0, 0}},
  {ERROR_PATH_NOT_FOUND,       {HostFault::Error, kPathNotFound, 0, 0}},
  {ERROR_INVALID_DRIVE,        {HostFault::Error, kPathNotFound, 0, 0}},  // DOS gives 3 where Windows gives 15
  {ERROR_INVALID_NAME,         {HostFault::Error, kPathNotFound, 0, 0}},
  {ERROR_BAD_PATHNAME,         {HostFault::Error, kPathNotFound, 0, 0}},
  {ERROR_DIRECTORY,            {HostFault::Error, kPathNotFound, 0, 0}},
  {ERROR_TOO_MANY_OPEN_FILES,  {HostFault::Error, kTooManyOpenFiles, 0, 0}},
  {ERROR_ACCESS_DENIED,        {HostFault::Error, kAccessDenied, 0, 0}},
  {ERROR_FILE_EXISTS,          {HostFault::Error, kAccessDenied, 0, 0}},  // a file the lookup did not see
  {ERROR_ALREADY_EXISTS,       {HostFault::Error, kAccessDenied, 0, 0}},
  {ERROR_SHARING_VIOLATION,    {HostFault::Error, kAccessDenied, kSharingViolation, 0}},
  {ERROR_LOCK_VIOLATION,       {HostFault::Error, kAccessDenied, kLockViolation, 0}},
  {ERROR_INVALID_HANDLE,       {HostFault::Error, kInvalidHandle, 0, 0}},
  {ERROR_NOT_ENOUGH_MEMORY,    {HostFault::Error, kNotEnoughMemory, 0, 0}},
  {ERROR_OUTOFMEMORY,          {HostFault::Error, kNotEnoughMemory, 0, 0}},
  {ERROR_DISK_FULL,            {HostFault::Short, 0, 0, 0}},
  {ERROR_HANDLE_DISK_FULL,     {HostFault::Short, 0, 0, 0}},
  {ERROR_WRITE_PROTECT,        {HostFault::Critical, kWriteProtected, 0, kWriteProtected}},
  {ERROR_NOT_READY,            {HostFault::Critical, kNotReady, 0, kNotReady}},
  {ERROR_CRC,                  {HostFault::Critical, kGeneralFailure, 0, kGeneralFailure}},
  {ERROR_SECTOR_NOT_FOUND,     {HostFault::Critical, kGeneralFailure, 0, kGeneralFailure}},
  {ERROR_GEN_FAILURE,          {HostFault::Critical, kGeneralFailure, 0, kWriteFault}},
  {ERROR_WRITE_FAULT,          {HostFault::Critical, kGeneralFailure, 0, kWriteFault}},
  {ERROR_READ_FAULT,           {HostFault::Critical, kGeneralFailure, 0, kReadFault}},
  {ERROR_UNRECOGNIZED_MEDIA,   {HostFault::Critical, kUnknownMedia, 0, kUnknownMedia}},
  {ERROR_BROKEN_PIPE,          {HostFault::Critical, kWriteFault, 0, kWriteFault}},  // device reader gone
  {ERROR_NO_DATA,              {HostFault::Critical, kWriteFault, 0, kWriteFault}},
};
// clang-format on
}  // namespace

HostFault MapWin32Error(unsigned long error) {
  for (const Row& row : kRows)
    if (row.error == error) return row.fault;
  return {HostFault::Error, kAccessDenied, 0, 0};  // the nearest DOS answer
}

}  // namespace dos
