// The one narrow interface between the tool and its operating system.
//
// Everything the tool needs from the system goes through `Platform`: files and
// standard handles, the program's path, memory for the argument list, catching
// processor faults, and ending the process. Failures come back in the tool's own
// vocabulary, the Windows error code that the same cause gives on Windows, with the
// platform's raw code and the failing call kept beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/run_path.hpp"  // IMGDIR_RUN_PATH, for the routines of every run

namespace imgdir::platform {

// An open file or standard handle; what the value means is the implementation's own.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Room for a file name that the tool hands to the platform to open or look at, the
// terminating zero included: the tool's names are short texts of at most 255 bytes, so
// a longer one fails as too long. Kept small, as the buffers that hold a name lie on
// the stack of every open.
inline constexpr std::size_t kNameRoom = 256;

enum class StdStream : std::uint8_t { Input, Output, Error };

// Windows error codes that the tool itself names.
namespace winerr {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kTooManyOpenFiles = 4;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kWriteProtect = 19;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kLockViolation = 33;
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kDevNotExist = 55;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kBrokenPipe = 109;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kSeekOnDevice = 132;
inline constexpr std::uint32_t kDirNotEmpty = 145;
inline constexpr std::uint32_t kBusy = 170;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kFilenameExcedRange = 206;
inline constexpr std::uint32_t kFileTooLarge = 223;
inline constexpr std::uint32_t kNoData = 232;
inline constexpr std::uint32_t kOperationAborted = 995;
inline constexpr std::uint32_t kNoAccess = 998;
inline constexpr std::uint32_t kNoUnicodeTranslation = 1113;
inline constexpr std::uint32_t kCantResolveFilename = 1921;
}  // namespace winerr

// Windows exception codes that processor faults are reported as.
namespace exc {
inline constexpr std::uint32_t kDatatypeMisalignment = 0x80000002U;
inline constexpr std::uint32_t kAccessViolation = 0xC0000005U;
inline constexpr std::uint32_t kInPageError = 0xC0000006U;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001DU;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008CU;
inline constexpr std::uint32_t kFloatDenormalOperand = 0xC000008DU;
inline constexpr std::uint32_t kFloatDivideByZero = 0xC000008EU;
inline constexpr std::uint32_t kFloatInexactResult = 0xC000008FU;
inline constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090U;
inline constexpr std::uint32_t kFloatOverflow = 0xC0000091U;
inline constexpr std::uint32_t kFloatStackCheck = 0xC0000092U;
inline constexpr std::uint32_t kFloatUnderflow = 0xC0000093U;
inline constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094U;
inline constexpr std::uint32_t kIntegerOverflow = 0xC0000095U;
inline constexpr std::uint32_t kPrivilegedInstruction = 0xC0000096U;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FDU;
inline constexpr std::uint32_t kControlCExit = 0xC000013AU;
}  // namespace exc

// What a failed call leaves behind: the tool's own code, and beside it what the system
// said, to tell causes apart that the code merges (disk full or quota, a missing file
// or a missing folder) when a run is diagnosed or a platform is tested.
struct Failure {
  std::uint32_t code = 0;  // the Windows error code for the cause; 0 when nothing failed
  std::int32_t raw = 0;    // the platform's own code (errno, GetLastError); 0 for none
  const char* call = "";   // the system call that failed; "" when no call was made
};

enum class OpenMode : std::uint8_t {
  // Create the file, or open an existing one as it is, for writing; others may only
  // read it meanwhile. Emptied by Empty, once the run knows that it may be.
  CreateForWriting,
  OpenForReading,  // an existing file; others may only read it meanwhile
};

// A processor fault, as the platform saw it. `location` is the faulting instruction,
// `frame` the frame that was current then, `stack` the stack pointer at the fault.
struct Fault {
  std::uint32_t exception_code = 0;
  std::uintptr_t location = 0;
  std::uintptr_t frame = 0;
  std::uintptr_t stack = 0;
};

// The console facilities that the console driver works on; declared with the driver's
// port interface.
class ConsolePort;

// Called on the faulting thread; it never returns.
using FaultHandler = void (*)(const Fault& fault);

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // Files. `path` holds `length` bytes and need not be zero-terminated; a byte that a
  // file name may not hold fails with kInvalidName. Open gives kNoHandle on failure.
  virtual Handle Open(const char* path, std::size_t length, OpenMode mode, Failure& failure) = 0;
  virtual Handle Standard(StdStream stream) = 0;
  virtual bool Seek(Handle handle, std::int64_t offset, Failure& failure) = 0;
  virtual bool Read(Handle handle, void* destination, std::uint32_t count, std::uint32_t& done,
                    Failure& failure) = 0;
  virtual bool Write(Handle handle, const void* source, std::uint32_t count, std::uint32_t& done,
                     Failure& failure) = 0;
  // The handle is gone afterwards, whatever the result says.
  virtual bool Close(Handle handle, Failure& failure) = 0;
  // Empties a file opened with CreateForWriting: a file on disk is cut to nothing; one
  // that holds no bytes of its own (a FIFO) stays as it is.
  virtual bool Empty(Handle handle, Failure& failure) = 0;
  // Cuts a file open for writing to its first `size` bytes.
  virtual bool Truncate(Handle handle, std::int64_t size, Failure& failure) = 0;
  virtual bool IsTerminal(Handle handle) = 0;
  // True when both paths name one existing file, by whatever names (a second name of
  // it, another way there through the folders), and however long the paths are, also
  // longer than Open takes. `second` is taken as it stands, a symbolic link as itself;
  // `first` as the open of an image takes it, or as it would be without the separators
  // that end it ("log.txt/" names log.txt here). Opens nothing for reading or writing
  // and changes nothing; false when either cannot be looked up.
  virtual bool SameFile(const char* first, std::size_t first_length, const char* second,
                        std::size_t second_length) = 0;

  // Whether a file name may hold the byte '"'. Where none can (Windows), a path typed
  // at the prompt in double quotes, as the system's "Copy as path" and a file dropped
  // on the console give it, can only mean the path inside them.
  virtual bool NameMayHoldQuote() = 0;

  // The process's command line as one text, to be split by the tool; nullptr where the
  // process receives its words already split.
  virtual const char* CommandLine() = 0;

  // The console that standard input and output belong to, or nullptr when there is
  // none for the driver to work on. Decided afresh at each call: the console driver
  // asks once and keeps the answer.
  virtual ConsolePort* Console() = 0;

  // The full path of the running program's own file, zero-terminated and cut to fit;
  // gives its length.
  virtual std::size_t ProgramPath(char* buffer, std::size_t size) = 0;

  // Memory for the run-time support; Allocate gives nullptr when it is refused.
  virtual void* Allocate(std::size_t size) = 0;
  virtual void Release(void* block) = 0;

  // Code addresses in reports are given relative to this base (0: as they are).
  virtual std::uintptr_t CodeBase() = 0;

  // Processor faults on the tool's thread go to `handler` until the filter is removed.
  virtual void InstallFaultFilter(FaultHandler handler) = 0;
  virtual void RemoveFaultFilter() = 0;

  // Ends the process with `status` (a run-time error code or 0), restoring whatever
  // the platform changed about the terminal on the way.
  [[noreturn]] virtual void ExitProcess(std::uint32_t status) = 0;
};

// The platform that the process runs on; tests install a fake.
Platform& InstalledPlatform();
void Install(Platform& platform);

// The implementation that this build was made for.
Platform& Native();

}  // namespace imgdir::platform
