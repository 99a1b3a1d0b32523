// The platform on Linux and other POSIX systems: files, standard handles and the
// program's own file; processor faults are caught in fault_signals.cpp.
//
// Share modes are emulated with advisory locks: a file created for writing holds an
// exclusive lock, a file opened for reading a shared one, each taken without waiting
// and before anything is changed. So a second writer, or a writer and a reader, fail
// with a sharing violation, while any number of readers may share a file.
#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/posix/errno_table.hpp"
#include "platform/posix/fault_signals.hpp"
#include "platform/posix/terminal_guard.hpp"
#include "platform/posix/terminal_port.hpp"
#include "platform/run_path.hpp"

extern "C" {
// The ELF header of the running program, where it was loaded.
extern const ElfW(Ehdr) __ehdr_start;  // NOLINT(bugprone-reserved-identifier)
}

namespace imgdir::platform {
namespace {

constexpr std::size_t kMaxName = kNameRoom;

IMGDIR_OFF_RUN_PATH Failure FailureOf(int error_number, const char* call) {
  return Failure{posix::WindowsErrorForErrno(error_number), error_number, call};
}

// ENOENT on an open: Windows says "path not found" when a folder on the way is
// missing and "file not found" when only the file is.
IMGDIR_OFF_RUN_PATH bool FolderOfExists(const char* path, std::size_t length) {
  char folder[kMaxName];
  if (length >= sizeof folder) return true;
  std::memcpy(folder, path, length);
  while (length > 1 && folder[length - 1] == '/') --length;
  while (length > 0 && folder[length - 1] != '/') --length;
  if (length == 0) return true;  // the current folder
  while (length > 1 && folder[length - 1] == '/') --length;
  folder[length] = '\0';
  struct stat info {};
  return stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

IMGDIR_OFF_RUN_PATH Failure OpenFailure(int error_number, const char* path, std::size_t length) {
  Failure failure = FailureOf(error_number, "open");
  if (error_number == ENOENT && !FolderOfExists(path, length)) failure.code = winerr::kPathNotFound;
  return failure;
}

// How far the program was moved from the addresses its file gives: the loaded ELF
// header less the address of the segment that holds it. A position-independent
// program (on any word size) loads wherever the system puts it and its file counts
// from 0, so a code address less this is an address that addr2line resolves in the
// file; a program linked at fixed addresses gives 0.
std::uintptr_t LoadBias() {
  const auto loaded = reinterpret_cast<std::uintptr_t>(&__ehdr_start);
  // The program headers lie in the same loaded segment, where the header says.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(loaded + __ehdr_start.e_phoff);
  for (std::size_t k = 0; k < __ehdr_start.e_phnum; ++k) {
    if (segments[k].p_type == PT_LOAD && segments[k].p_offset == 0) {
      return loaded - static_cast<std::uintptr_t>(segments[k].p_vaddr);
    }
  }
  return loaded;
}

// A standard handle that the process was started without is no handle at all, as on
// Windows: its descriptor is taken by one that serves nothing (O_PATH), so every use of
// it fails as an invalid handle, and no file that the run opens takes its number. Left
// free, the listing would become standard output and receive the report.
void ReserveClosedStandardHandles() {
  // One call asks after all three: a closed descriptor answers POLLNVAL.
  pollfd handles[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (poll(handles, 3, 0) < 0) return;
  for (const pollfd& handle : handles) {
    if ((handle.revents & POLLNVAL) == 0) continue;
    // The lowest free descriptor: this one, as the lower ones are open by now.
    const int placeholder = open("/", O_PATH | O_CLOEXEC);
    if (placeholder >= 0 && placeholder != handle.fd) {
      dup2(placeholder, handle.fd);
      close(placeholder);
    }
  }
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() { ReserveClosedStandardHandles(); }

  IMGDIR_RUN_PATH Handle Open(const char* path, std::size_t length, OpenMode mode,
                              Failure& failure) override {
    char name[kMaxName];
    if (length == 0 || std::memchr(path, '\0', length) != nullptr) {
      // The zero byte is the one byte a file name cannot hold.
      failure = Failure{winerr::kInvalidName, 0, "open"};
      return kNoHandle;
    }
    if (length >= sizeof name) {
      failure = FailureOf(ENAMETOOLONG, "open");
      return kNoHandle;
    }
    std::memcpy(name, path, length);
    name[length] = '\0';
    // Never wait: a pipe named as a file must not hang the open.
    if (mode == OpenMode::CreateForWriting) return Create(name, length, failure);
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      failure = OpenFailure(errno, name, length);
      return kNoHandle;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) return Abandon(fd, "fstat", failure);
    if (S_ISDIR(info.st_mode)) {
      close(fd);
      failure = FailureOf(EISDIR, "open");
      return kNoHandle;
    }
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return Abandon(fd, "flock", failure);
    return fd;
  }

  IMGDIR_RUN_PATH Handle Standard(StdStream stream) override {
    switch (stream) {
      case StdStream::Input:
        return STDIN_FILENO;
      case StdStream::Output:
        return STDOUT_FILENO;
      case StdStream::Error:
        return STDERR_FILENO;
    }
    return kNoHandle;
  }

  IMGDIR_RUN_PATH bool Seek(Handle handle, std::int64_t offset, Failure& failure) override {
    if (lseek(static_cast<int>(handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
      failure = FailureOf(errno, "lseek");
      return false;
    }
    return true;
  }

  IMGDIR_RUN_PATH bool Read(Handle handle, void* destination, std::uint32_t count,
                            std::uint32_t& done, Failure& failure) override {
    const ssize_t n = read(static_cast<int>(handle), destination, count);
    if (n < 0) {
      done = 0;
      failure = FailureOf(errno, "read");
      return false;
    }
    done = static_cast<std::uint32_t>(n);
    return true;
  }

  IMGDIR_RUN_PATH bool Write(Handle handle, const void* source, std::uint32_t count,
                             std::uint32_t& done, Failure& failure) override {
    const ssize_t n = write(static_cast<int>(handle), source, count);
    if (n < 0) {
      done = 0;
      failure = FailureOf(errno, "write");
      return false;
    }
    done = static_cast<std::uint32_t>(n);
    return true;
  }

  IMGDIR_RUN_PATH bool Close(Handle handle, Failure& failure) override {
    // The descriptor is released even when close reports a failure: never retried.
    if (close(static_cast<int>(handle)) != 0) {
      failure = FailureOf(errno, "close");
      return false;
    }
    return true;
  }

  bool Truncate(Handle handle, std::int64_t size, Failure& failure) override {
    if (ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) != 0) {
      failure = FailureOf(errno, "ftruncate");
      return false;
    }
    return true;
  }

  IMGDIR_RUN_PATH bool Empty(Handle handle, Failure& failure) override {
    const int fd = static_cast<int>(handle);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      failure = FailureOf(errno, "fstat");
      return false;
    }
    if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
      failure = FailureOf(errno, "ftruncate");
      return false;
    }
    return true;
  }

  bool IsTerminal(Handle handle) override { return isatty(static_cast<int>(handle)) == 1; }

  IMGDIR_RUN_PATH bool SameFile(const char* first, std::size_t first_length, const char* second,
                                std::size_t second_length) override {
    // "log.txt/" is refused as a folder by the open, yet it can only mean log.txt.
    while (first_length > 1 && first[first_length - 1] == '/') --first_length;
    // The image is opened through symbolic links, the listing never (O_NOFOLLOW). Where
    // the second is not there, the first is not looked at.
    struct stat image {};
    struct stat listing {};
    return Look(second, second_length, false, listing) && Look(first, first_length, true, image) &&
           image.st_dev == listing.st_dev && image.st_ino == listing.st_ino;
  }

  bool NameMayHoldQuote() override { return true; }  // any byte but '/' and 0
  IMGDIR_RUN_PATH const char* CommandLine() override { return nullptr; }

  ConsolePort* Console() override {
    console_asked_ = true;
    return posix::TerminalConsole();
  }

  std::size_t ProgramPath(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    buffer[length] = '\0';
    return length;
  }

  IMGDIR_RUN_PATH void* Allocate(std::size_t size) override { return std::malloc(size); }
  IMGDIR_RUN_PATH void Release(void* block) override { std::free(block); }

  std::uintptr_t CodeBase() override { return LoadBias(); }

  IMGDIR_RUN_PATH void InstallFaultFilter(FaultHandler handler) override {
    posix::CatchFaultSignals(handler);
  }
  IMGDIR_RUN_PATH void RemoveFaultFilter() override { posix::ReleaseFaultSignals(); }

  IMGDIR_RUN_PATH [[noreturn]] void ExitProcess(std::uint32_t status) override {
    // POSIX keeps 8 bits of the status: a larger code still never reads as success.
    constexpr std::uint32_t kLargestExitStatus = 255;
    // Only a run that asked for the console can have changed the terminal; one given
    // its image on the command line leaves the terminal's state unread.
    if (console_asked_) posix::RestoreTerminal();
    _exit(static_cast<int>(std::min(status, kLargestExitStatus)));
  }

 private:
  bool console_asked_ = false;

  // The file is created, or an existing one emptied, only where it is the file of
  // that name and no other: a symbolic link in its place is not followed, and a file
  // that has other names too (a hard link) or is a device is refused as access denied,
  // before anything is changed. So a run in a folder that others may write to (as
  // root, in /tmp) cannot be made to overwrite, create or write into another file. A
  // FIFO stays a FIFO: whoever reads it gets the listing.
  static Handle Create(const char* name, std::size_t length, Failure& failure) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    char folder[kMaxName];
    const char* base = SplitFolder(name, folder);
    // Where others may change the folder, a name can change under the run: a file that
    // this open creates is new and the run's own (no other file has its name, and it
    // is empty), and only one that was there already is examined further.
    const bool shared = OthersMayChange(folder);
    int fd = shared ? open(name, kFlags | O_EXCL, 0666) : -1;
    if (fd >= 0) {
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Abandon(fd, "flock", failure);
      return fd;
    }
    if (!shared || errno == EEXIST) fd = open(name, kFlags, 0666);
    if (fd < 0) {
      const int error = errno;
      failure = OpenFailure(error, name, length);
      // The open refuses a symbolic link in the file's place. For a name without a
      // folder that is the only cause: it stands, whatever is there by the time
      // anyone looks (a link swapped for a file). With a folder, the folders' own
      // links can loop too, and a look tells the two apart.
      struct stat entry {};
      if (error == ELOOP &&
          (base == name || (lstat(name, &entry) == 0 && S_ISLNK(entry.st_mode)))) {
        failure.code = winerr::kAccessDenied;
      }
      return kNoHandle;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) return Abandon(fd, "fstat", failure);
    const bool regular = S_ISREG(info.st_mode);
    if (!(regular && info.st_nlink == 1) && !S_ISFIFO(info.st_mode)) {
      close(fd);
      failure = Failure{winerr::kAccessDenied, 0, "fstat"};
      return kNoHandle;
    }
    // The file opened may have had a second name that someone else took away between
    // the open and the count: the name must still be this file's, and its only one.
    if (shared && !StillItsOnlyName(folder, base, info, failure)) {
      close(fd);
      return kNoHandle;
    }
    // Held before anything else: it is emptied (Empty) only while no one else holds it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Abandon(fd, "flock", failure);
    return fd;
  }

  // The folder that holds `name` into `folder` ("." for a name without one); gives the
  // name within it. `name` fits in kMaxName.
  static const char* SplitFolder(const char* name, char (&folder)[kMaxName]) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
      folder[0] = '.';
      folder[1] = '\0';
      return name;
    }
    const auto length = static_cast<std::size_t>(slash - name);
    std::memcpy(folder, name, length == 0 ? 1 : length);
    folder[length == 0 ? 1 : length] = '\0';
    return slash + 1;
  }

  // Whether anyone but the user the run acts for may add, take away or rename names in
  // the folder: it belongs to another user, or its group or everyone may write to it
  // (where an access list lets someone write, the group's bits show it). The superuser
  // may do anything anyway. Where the folder cannot be looked at, they are taken to.
  static bool OthersMayChange(const char* folder) {
    struct stat info {};
    if (stat(folder, &info) != 0) return true;
    return info.st_uid != getauxval(AT_EUID) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  }

  // Whether `base` in `folder` still refers to the file opened (`info`), and is the only
  // name of a regular file, at one moment after the open. A name that someone is taking
  // away stays visible to a lookup for a while after the file's count of names has
  // dropped, so a lookup alone can be fooled. Here the lookup follows a read of the
  // folder, which waits until any change to the folder under way is done, and counts
  // only when the folder's change time is the same after the lookup as before that
  // read: a change in between shows there (a file system with fine-grained times, once
  // they have been looked at, never gives two changes the same time). A change made by
  // someone else meanwhile makes it look again, a few times. A folder that cannot be
  // read is looked at without the wait.
  static bool StillItsOnlyName(const char* folder_name, const char* base, const struct stat& info,
                               Failure& failure) {
    constexpr int kAttempts = 4;
    int folder = open(folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool readable = folder >= 0;
    if (!readable && errno == EACCES) folder = open(folder_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      failure = FailureOf(errno, "open");
      return false;
    }
    auto give_up = [&](const char* call) {
      const int error = errno;
      failure = FailureOf(error, call);
      if (error == ENOENT) failure.code = winerr::kAccessDenied;  // the name was taken away
      close(folder);
      return false;
    };
    bool unchanged = false;
    struct stat entry {};
    for (int attempt = 0; attempt < kAttempts && !unchanged; ++attempt) {
      struct stat before {};
      struct stat after {};
      // One block of entries is enough to wait for the folder: what it holds is not used.
      alignas(8) char entries[1024];
      if (fstat(folder, &before) != 0) return give_up("fstat");
      if (readable && getdents64(folder, entries, sizeof entries) < 0) return give_up("getdents64");
      if (fstatat(folder, base, &entry, AT_SYMLINK_NOFOLLOW) != 0) return give_up("fstatat");
      if (fstat(folder, &after) != 0) return give_up("fstat");
      unchanged = SameTime(before.st_ctim, after.st_ctim);
    }
    close(folder);
    if (!unchanged || entry.st_dev != info.st_dev || entry.st_ino != info.st_ino ||
        (S_ISREG(info.st_mode) && entry.st_nlink != 1)) {
      failure = Failure{winerr::kAccessDenied, 0, "fstatat"};
      return false;
    }
    return true;
  }

  static bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }

  // What the path refers to, followed through a symbolic link or not, however long it
  // is; false when it cannot be looked up. A path longer than the system takes in one
  // call is walked a stretch at a time, each stretch ending at a slash and looked up
  // from the folder that the one before it reached; a name of its own that long is no
  // file's name.
  IMGDIR_RUN_PATH static bool Look(const char* path, std::size_t length, bool follow,
                                   struct stat& info) {
    if (length == 0 || std::memchr(path, '\0', length) != nullptr) return false;
    char name[PATH_MAX];
    int folder = AT_FDCWD;
    bool found = true;
    while (found && length >= sizeof name) {
      const auto* slash = static_cast<const char*>(memrchr(path, '/', sizeof name - 1));
      found = slash != nullptr;
      if (!found) break;
      const auto stretch = static_cast<std::size_t>(slash - path) + 1;
      std::memcpy(name, path, stretch);
      name[stretch] = '\0';
      const int next = openat(folder, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder != AT_FDCWD) close(folder);
      folder = next;
      found = folder >= 0;
      // The slashes that follow the cut go with it: the rest, begun with one, would be
      // looked up from the root.
      std::size_t taken = stretch;
      while (taken < length && path[taken] == '/') ++taken;
      path += taken;
      length -= taken;
    }
    if (found) {
      std::memcpy(name, path, length);
      name[length] = '\0';
      found = fstatat(folder, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (folder >= 0) close(folder);
    return found;
  }

  IMGDIR_OFF_RUN_PATH static Handle Abandon(int fd, const char* call, Failure& failure) {
    failure = FailureOf(errno, call);
    close(fd);
    return kNoHandle;
  }
};

}  // namespace

IMGDIR_RUN_PATH Platform& Native() {
  // Made at the first call, on the tool's one thread: no guard (-fno-threadsafe-statics).
  static PosixPlatform platform;
  return platform;
}

}  // namespace imgdir::platform
