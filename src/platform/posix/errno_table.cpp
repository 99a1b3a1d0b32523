#include "platform/posix/errno_table.hpp"

#include <cerrno>

#include "platform/platform.hpp"

namespace imgdir::platform::posix {

namespace {

namespace we = winerr;

struct Row {
  int error_number;
  std::uint32_t code;
};

// One row for every errno that open, fstat, flock, ftruncate, lseek, read, write and
// close can give.
constexpr Row kRows[] = {
    {ENOENT, we::kFileNotFound},   // a missing folder on the path is told apart by the caller
    {ENOTDIR, we::kPathNotFound},  // a path component is not a folder
    {EACCES, we::kAccessDenied},   // permission denied
    {EPERM, we::kAccessDenied},    // operation not permitted (an immutable or append-only file)
    {EISDIR, we::kAccessDenied},   // a folder where a file belongs
    {EROFS, we::kAccessDenied},    // a read-only file system
    {EWOULDBLOCK, we::kSharingViolation},  // the lock standing for a share mode is held
    {ETXTBSY, we::kSharingViolation},      // a program image being executed
    {ENOSPC, we::kDiskFull},               // no room on the device
    {EDQUOT, we::kDiskFull},               // the user's quota is used up
    {EFBIG, we::kFileTooLarge},       // past the largest file the system or the user's limit allows
    {EOVERFLOW, we::kFileTooLarge},   // a size that does not fit the offset type
    {EMFILE, we::kTooManyOpenFiles},  // the process's descriptors are used up
    {ENFILE, we::kTooManyOpenFiles},  // the system's open files are used up
    {ENAMETOOLONG, we::kFilenameExcedRange},
    {ELOOP, we::kCantResolveFilename},  // too many symbolic links, or a loop of them
    {EBADF, we::kInvalidHandle},        // not an open descriptor, or not open for this direction
    {ESPIPE, we::kSeekOnDevice},        // a pipe, socket or terminal cannot be positioned
    {EPIPE, we::kNoData},               // the reading end of a pipe has gone
    {EIO, we::kGenFailure},             // the device failed
    {ENXIO, we::kDevNotExist},          // no such device, or a pipe with no reader
    {ENODEV, we::kDevNotExist},         // the device does not support the operation's kind of file
    {ENOMEM, we::kNotEnoughMemory},
    {ENOLCK, we::kLockViolation},  // the system's lock table is full
    {EBUSY, we::kBusy},
    {EEXIST, we::kFileExists},
    {EOPNOTSUPP, we::kNotSupported},        // the file system does not support the operation
    {EINTR, we::kOperationAborted},         // interrupted by a signal
    {EFAULT, we::kNoAccess},                // a bad buffer address
    {EINVAL, we::kInvalidParameter},        // an argument the call does not accept
    {EDESTADDRREQ, we::kInvalidParameter},  // a datagram socket with no peer
};

}  // namespace

std::uint32_t WindowsErrorForErrno(int error_number) {
  if (error_number == 0) return 0;
  for (const Row& row : kRows) {
    if (row.error_number == error_number) return row.code;
  }
  return we::kGenFailure;
}

}  // namespace imgdir::platform::posix
