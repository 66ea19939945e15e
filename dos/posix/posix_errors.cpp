// The one mapping of host errors to DOS: each errno the layer can meet
// becomes a DOS error code, a critical error, or a short write.
#include <cerrno>

#include "dos/posix/posix_errors.hpp"

namespace dos {

namespace {
struct Row {
  int error;
  HostFault fault;
};

// clang-format off
constexpr Row kRows[] = {
  {ENOENT,       {HostFault::Error, kFileNotFound, 0, 0}},                // no such file
  {ENOTDIR,      {HostFault::Error, kPathNotFound, 0, 0}},                // a component is no directory
  {ENAMETOOLONG, {HostFault::Error, kPathNotFound, 0, 0}},                // the path cannot be walked
  {ELOOP,        {HostFault::Error, kPathNotFound, 0, 0}},                // the same
  {EACCES,       {HostFault::Error, kAccessDenied, 0, 0}},                // permission denied
  {EPERM,        {HostFault::Error, kAccessDenied, 0, 0}},                // the same
  {EISDIR,       {HostFault::Error, kAccessDenied, 0, 0}},                // a directory is no file
  {EEXIST,       {HostFault::Error, kAccessDenied, 0, 0}},                // name taken by another kind
  {EMFILE,       {HostFault::Error, kTooManyOpenFiles, 0, 0}},            // no free handle
  {ENFILE,       {HostFault::Error, kTooManyOpenFiles, 0, 0}},            // the same, system-wide
  {ETXTBSY,      {HostFault::Error, kAccessDenied, kSharingViolation, 0}},// a busy file
  {EBUSY,        {HostFault::Error, kAccessDenied, kSharingViolation, 0}},// the same
  {EAGAIN,       {HostFault::Error, kAccessDenied, kLockViolation, 0}},   // a lock is held
  {ENOMEM,       {HostFault::Error, kNotEnoughMemory, 0, 0}},             // no memory
  {EBADF,        {HostFault::Error, kInvalidHandle, 0, 0}},               // handle not open
  {ENOSPC,       {HostFault::Short, 0, 0, 0}},                            // disk full: a short write
  {EDQUOT,       {HostFault::Short, 0, 0, 0}},                            // quota full: the same
  {EFBIG,        {HostFault::Short, 0, 0, 0}},                            // file too large: the same
  {EROFS,        {HostFault::Critical, kWriteProtected, 0, kWriteProtected}},  // write-protected disk
  {EIO,          {HostFault::Critical, kGeneralFailure, 0, kWriteFault}},      // disk error; device write fault
  {ENOMEDIUM,    {HostFault::Critical, kNotReady, 0, kNotReady}},              // no disk in the drive
  {EMEDIUMTYPE,  {HostFault::Critical, kUnknownMedia, 0, kUnknownMedia}},      // a disk it cannot read
  {ENXIO,        {HostFault::Critical, kNotReady, 0, kNotReady}},              // nothing behind the device
  {ENODEV,       {HostFault::Critical, kNotReady, 0, kNotReady}},              // the same
  {EPIPE,        {HostFault::Critical, kWriteFault, 0, kWriteFault}},          // device reader gone
};
// clang-format on
}  // namespace

HostFault MapHostError(int error) {
  for (const Row& row : kRows)
    if (row.error == error) return row.fault;
  return {HostFault::Error, kAccessDenied, 0, 0};  // the nearest DOS answer
}

}  // namespace dos
