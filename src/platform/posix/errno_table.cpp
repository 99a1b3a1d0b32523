#include "platform/posix/errno_table.hpp"

#include <cerrno>

#include "platform/platform.hpp"

namespace imgdir::platform::posix {

// One row for every errno that open, fstat, flock, ftruncate, lseek, read, write and
// close can give.
std::uint32_t WindowsErrorForErrno(int error_number) {
  namespace we = winerr;
  switch (error_number) {
    case 0:
      return 0;
    case ENOENT:  // a missing folder on the path is told apart by the caller
      return we::kFileNotFound;
    case ENOTDIR:  // a path component is not a folder
      return we::kPathNotFound;
    case EACCES:  // permission denied
    case EPERM:   // operation not permitted (an immutable or append-only file)
    case EISDIR:  // a folder where a file belongs
    case EROFS:   // a read-only file system
      return we::kAccessDenied;
    case EWOULDBLOCK:  // the lock that stands for a share mode is held elsewhere
    case ETXTBSY:      // a program image being executed
      return we::kSharingViolation;
    case ENOSPC:  // no room on the device
    case EDQUOT:  // the user's quota is used up
      return we::kDiskFull;
    case EFBIG:      // past the largest file the system or the user's limit allows
    case EOVERFLOW:  // a size that does not fit the offset type
      return we::kFileTooLarge;
    case EMFILE:  // the process's descriptors are used up
    case ENFILE:  // the system's open files are used up
      return we::kTooManyOpenFiles;
    case ENAMETOOLONG:
      return we::kFilenameExcedRange;
    case ELOOP:  // too many symbolic links, or a loop of them
      return we::kCantResolveFilename;
    case EBADF:  // not an open descriptor, or not open for this direction
      return we::kInvalidHandle;
    case ESPIPE:  // a pipe, socket or terminal cannot be positioned
      return we::kSeekOnDevice;
    case EPIPE:  // the reading end of a pipe has gone
      return we::kNoData;
    case EIO:  // the device failed
      return we::kGenFailure;
    case ENXIO:   // no such device, or a pipe with no reader
    case ENODEV:  // the device does not support the operation's kind of file
      return we::kDevNotExist;
    case ENOMEM:
      return we::kNotEnoughMemory;
    case ENOLCK:  // the system's lock table is full
      return we::kLockViolation;
    case EBUSY:
      return we::kBusy;
    case EEXIST:
      return we::kFileExists;
    case EOPNOTSUPP:  // the file system does not support the operation
      return we::kNotSupported;
    case EINTR:  // interrupted by a signal
      return we::kOperationAborted;
    case EFAULT:  // a bad buffer address
      return we::kNoAccess;
    case EINVAL:        // an argument the call does not accept
    case EDESTADDRREQ:  // a datagram socket with no peer
      return we::kInvalidParameter;
    default:
      return we::kGenFailure;
  }
}

}  // namespace imgdir::platform::posix
