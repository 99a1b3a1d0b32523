// The platform on Windows.
//
// Windows error codes are the tool's own vocabulary, so a failed call reports what
// GetLastError gives, unchanged. Files are reached through CreateFileW, SetFilePointer,
// ReadFile, WriteFile and CloseHandle only; share modes are the system's own. Names
// come in UTF-8 and are opened by their UTF-16 form (win32_names.hpp).
//
// Processor faults: an unhandled-exception filter records the fault and resumes the
// faulting thread in a small entry routine that runs the fault handler just below the
// stack the fault left. The entry routine looks as though the faulting instruction had
// called it, so the chain of frames stays intact for the back-trace and for the
// system. A stack guarantee keeps room for the handler after a stack overflow. The few
// exceptions that the C run-time's start-up code would resume on its own are taken
// before it sees them (see OnVectoredException).
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/win32/win32_console.hpp"
#include "platform/win32/win32_identify.hpp"
#include "platform/win32/win32_names.hpp"

extern "C" {
// The DOS header of the running program: its load address.
extern IMAGE_DOS_HEADER __ImageBase;  // NOLINT(bugprone-reserved-identifier)
}

namespace imgdir::platform {
namespace {

// The longest path that CreateFileW takes without the long-path prefix.
constexpr std::size_t kMaxPath = MAX_PATH;
constexpr DWORD kMaxProgramPath = 260;
// Room for the fault handler and the exit path once a stack overflow has used the rest.
constexpr ULONG kStackGuarantee = 64 * 1024;

#if !defined(_WIN64)
// The base address the program is linked for (the build names it for the linker too).
constexpr std::uintptr_t kPreferredBase = IMGDIR_IMAGE_BASE;
#endif

Failure LastFailure(const char* call) {
  const DWORD code = GetLastError();
  return Failure{static_cast<std::uint32_t>(code), static_cast<std::int32_t>(code), call};
}

HANDLE AsWin(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// --- processor faults -------------------------------------------------------------

FaultHandler g_fault_handler = nullptr;
DWORD g_fault_thread = 0;
Fault g_fault;
LONG g_fault_taken = 0;
PVOID g_vectored_handler = nullptr;

}  // namespace
}  // namespace imgdir::platform

extern "C" {
// Where the resumed thread pretends to have been called from: the faulting instruction.
std::uintptr_t imgdir_fault_return = 0;
void imgdir_fault_entry();  // the small routine in assembly below
[[noreturn]] void imgdir_run_fault_handler();
}

// imgdir_fault_entry is entered with the stack pointer as it was at the fault. It
// pushes the faulting instruction as a return location and sets up a frame of its own
// on top of it, aligns the stack for a call and runs the handler; the handler never
// returns. The frame it leaves, linked to the faulting routine's, is a well-formed
// frame record; on 64-bit Windows its unwind data describe the same.
#if defined(__x86_64__)
asm(R"(
  .text
  .p2align 4
  .globl imgdir_fault_entry
  .def imgdir_fault_entry; .scl 2; .type 32; .endef
imgdir_fault_entry:
  pushq imgdir_fault_return(%rip)
  .seh_proc imgdir_fault_frame
imgdir_fault_frame:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  andq $-16, %rsp
  subq $32, %rsp
  call imgdir_run_fault_handler
  ud2
  .seh_endproc
)");
#elif defined(__i386__)
asm(R"(
  .text
  .p2align 4
  .globl _imgdir_fault_entry
  .def _imgdir_fault_entry; .scl 2; .type 32; .endef
_imgdir_fault_entry:
  pushl _imgdir_fault_return
  pushl %ebp
  movl %esp, %ebp
  andl $-16, %esp
  call _imgdir_run_fault_handler
  ud2
)");
#else
#error "processor faults are caught on x86 and x86-64 only"
#endif

namespace imgdir::platform {
namespace {

// After a stack overflow the system leaves the guaranteed room below the point of the
// overflow for the exception and its handling. That needs a guard page above that room:
// the system places one where it commits the stack as it grows, but where the whole
// stack is committed up front (as under Wine) the only guard page lies just above its
// very end, with no room left below it even to report the overflow. A guard page at the
// top of the guaranteed room makes the stack end there instead.
void KeepStackForFaults() {
  ULONG guarantee = kStackGuarantee;
  SetThreadStackGuarantee(&guarantee);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  MEMORY_BASIC_INFORMATION stack{};
  if (VirtualQuery(&stack, &stack, sizeof stack) == 0) return;
  char* const guard =
      static_cast<char*>(stack.AllocationBase) + system.dwPageSize + kStackGuarantee;
  MEMORY_BASIC_INFORMATION region{};
  if (guard >= reinterpret_cast<char*>(&region) ||
      VirtualQuery(guard, &region, sizeof region) == 0 || region.State != MEM_COMMIT ||
      region.AllocationBase != stack.AllocationBase || (region.Protect & PAGE_GUARD) != 0) {
    return;  // a stack that grows page by page has its guard page already
  }
  DWORD previous = 0;
  VirtualProtect(guard, system.dwPageSize, PAGE_READWRITE | PAGE_GUARD, &previous);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  if (g_fault_handler == nullptr || GetCurrentThreadId() != g_fault_thread) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  CONTEXT* context = pointers->ContextRecord;
  Fault fault;
  fault.exception_code = static_cast<std::uint32_t>(record->ExceptionCode);
  fault.location = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
#if defined(__x86_64__)
  fault.frame = static_cast<std::uintptr_t>(context->Rbp);
  fault.stack = static_cast<std::uintptr_t>(context->Rsp);
#else
  fault.frame = static_cast<std::uintptr_t>(context->Ebp);
  fault.stack = static_cast<std::uintptr_t>(context->Esp);
#endif
  // A second fault, raised on the way out, or one that cannot be resumed: the handler
  // runs here and now.
  if (InterlockedExchange(&g_fault_taken, 1) != 0 ||
      (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0) {
    g_fault_handler(fault);
  }
  g_fault = fault;
  imgdir_fault_return = fault.location;
#if defined(__x86_64__)
  context->Rip = reinterpret_cast<DWORD64>(&imgdir_fault_entry);
#else
  context->Eip = reinterpret_cast<DWORD>(&imgdir_fault_entry);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The 64-bit start-up code of the C run-time calls the main routine under an exception
// filter of its own, and that filter resumes these exceptions where they were raised,
// as though nothing had happened; they would never become unhandled. (The 32-bit
// start-up code only sets an unhandled-exception filter, which the tool's replaces.)
bool ResumedByStartUp(DWORD code) {
  switch (code) {
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_INVALID_HANDLE:
      return true;
    default:
      return false;
  }
}

// A vectored handler is asked before any frame's handler: it takes those exceptions
// on the tool's thread to the fault handler, as the unhandled-exception filter takes
// every other. Everything else goes on its usual way. It is installed on both builds,
// so that both reach the fault handler by the same path.
LONG WINAPI OnVectoredException(EXCEPTION_POINTERS* pointers) {
  if (!ResumedByStartUp(pointers->ExceptionRecord->ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  return OnUnhandledException(pointers);
}

class Win32Platform final : public Platform {
 public:
  Handle Open(const char* path, std::size_t length, OpenMode mode, Failure& failure) override {
    wchar_t name[kMaxPath + 1];
    if (!win32::WideName(path, length, name, kMaxPath, "CreateFileW", failure)) return kNoHandle;
    // No security descriptor; the handle is inherited by child processes.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // The image is only ever read: asking for write access as well would fail on a
    // read-only image for nothing. An existing listing is opened as it is (Empty).
    const bool create = mode == OpenMode::CreateForWriting;
    const HANDLE handle =
        CreateFileW(name, create ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &security,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      failure = LastFailure("CreateFileW");
      return kNoHandle;
    }
    // A hidden or system file is refused, as the create that would empty it refuses it.
    BY_HANDLE_FILE_INFORMATION info{};
    if (create && GetFileInformationByHandle(handle, &info) != FALSE &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      CloseHandle(handle);
      failure = Failure{winerr::kAccessDenied, ERROR_ACCESS_DENIED, "CreateFileW"};
      return kNoHandle;
    }
    return reinterpret_cast<Handle>(handle);
  }

  Handle Standard(StdStream stream) override {
    switch (stream) {
      case StdStream::Input:
        return reinterpret_cast<Handle>(GetStdHandle(STD_INPUT_HANDLE));
      case StdStream::Output:
        return reinterpret_cast<Handle>(GetStdHandle(STD_OUTPUT_HANDLE));
      case StdStream::Error:
        return reinterpret_cast<Handle>(GetStdHandle(STD_ERROR_HANDLE));
    }
    return kNoHandle;
  }

  bool Seek(Handle handle, std::int64_t offset, Failure& failure) override {
    const auto position = static_cast<std::uint64_t>(offset);
    LONG high = static_cast<LONG>(position >> 32);
    // 0xFFFFFFFF is also a valid low half of a position: only the error code tells.
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(AsWin(handle), static_cast<LONG>(position & 0xFFFFFFFFU), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER) {
      const Failure last = LastFailure("SetFilePointer");
      if (last.code != NO_ERROR) {
        failure = last;
        return false;
      }
    }
    return true;
  }

  bool Read(Handle handle, void* destination, std::uint32_t count, std::uint32_t& done,
            Failure& failure) override {
    DWORD moved = 0;
    const BOOL ok = ReadFile(AsWin(handle), destination, count, &moved, nullptr);
    done = moved;
    if (ok == FALSE) {
      failure = LastFailure("ReadFile");
      return false;
    }
    return true;
  }

  bool Write(Handle handle, const void* source, std::uint32_t count, std::uint32_t& done,
             Failure& failure) override {
    DWORD moved = 0;
    const BOOL ok = WriteFile(AsWin(handle), source, count, &moved, nullptr);
    done = moved;
    if (ok == FALSE) {
      failure = LastFailure("WriteFile");
      return false;
    }
    return true;
  }

  bool Close(Handle handle, Failure& failure) override {
    if (CloseHandle(AsWin(handle)) == FALSE) {
      failure = LastFailure("CloseHandle");
      return false;
    }
    return true;
  }

  bool Empty(Handle handle, Failure& failure) override {
    // Only a file on disk has bytes to cut (under Wine, log.txt may lead to a device).
    if (GetFileType(AsWin(handle)) != FILE_TYPE_DISK) return true;
    return Truncate(handle, 0, failure);
  }

  bool Truncate(Handle handle, std::int64_t size, Failure& failure) override {
    // The file ends where its pointer stands.
    if (!Seek(handle, size, failure)) return false;
    if (!SetEndOfFile(AsWin(handle))) {
      failure = LastFailure("SetEndOfFile");
      return false;
    }
    return true;
  }

  bool IsTerminal(Handle handle) override {
    DWORD mode = 0;
    return GetConsoleMode(AsWin(handle), &mode) != FALSE;
  }

  bool SameFile(const char* first, std::size_t first_length, const char* second,
                std::size_t second_length) override {
    while (first_length > 1 &&
           (first[first_length - 1] == '\\' || first[first_length - 1] == '/')) {
      --first_length;
    }
    BY_HANDLE_FILE_INFORMATION image{};
    BY_HANDLE_FILE_INFORMATION listing{};
    return win32::Identify(second, second_length, listing) &&
           win32::Identify(first, first_length, image) &&
           image.dwVolumeSerialNumber == listing.dwVolumeSerialNumber &&
           image.nFileIndexHigh == listing.nFileIndexHigh &&
           image.nFileIndexLow == listing.nFileIndexLow;
  }

  bool NameMayHoldQuote() override { return false; }  // '"' is one of the reserved characters
  const char* CommandLine() override { return win32::CommandLineInUtf8(); }

  ConsolePort* Console() override { return win32::WindowsConsole(); }

  std::size_t ProgramPath(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    const DWORD room = size < kMaxProgramPath ? static_cast<DWORD>(size) : kMaxProgramPath;
    DWORD length = GetModuleFileNameA(nullptr, buffer, room);
    // A path cut to fit fills the buffer; the terminating zero takes the last byte.
    if (length >= room) length = room - 1;
    buffer[length] = '\0';
    return length;
  }

  void* Allocate(std::size_t size) override { return HeapAlloc(GetProcessHeap(), 0, size); }

  void Release(void* block) override {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
  }

  std::uintptr_t CodeBase() override {
    // 64-bit code addresses are reported from the load address. 32-bit ones are
    // reported as they would be at the program's preferred base, wherever Windows has
    // loaded it: the address, less the load address, plus the preferred base (the
    // arithmetic wraps, as the report's 32-bit addresses do).
#if defined(_WIN64)
    return reinterpret_cast<std::uintptr_t>(&__ImageBase);
#else
    return reinterpret_cast<std::uintptr_t>(&__ImageBase) - kPreferredBase;
#endif
  }

  void InstallFaultFilter(FaultHandler handler) override {
    g_fault_handler = handler;
    g_fault_thread = GetCurrentThreadId();
    g_fault_taken = 0;
    KeepStackForFaults();
    SetUnhandledExceptionFilter(&OnUnhandledException);
    if (g_vectored_handler == nullptr) {
      g_vectored_handler = AddVectoredExceptionHandler(1, &OnVectoredException);
    }
  }

  void RemoveFaultFilter() override {
    SetUnhandledExceptionFilter(nullptr);
    if (g_vectored_handler != nullptr) RemoveVectoredExceptionHandler(g_vectored_handler);
    g_vectored_handler = nullptr;
    g_fault_handler = nullptr;
  }

  [[noreturn]] void ExitProcess(std::uint32_t status) override {
    ::ExitProcess(status);
  }
};

}  // namespace

Platform& Native() {
  // Made at the first call, on the tool's one thread: no guard (-fno-threadsafe-statics).
  static Win32Platform platform;
  return platform;
}

}  // namespace imgdir::platform

extern "C" void imgdir_run_fault_handler() {
  using namespace imgdir::platform;
  const FaultHandler handler = g_fault_handler;
  if (handler != nullptr) handler(g_fault);
  // The filter was removed before the handler could run: end as the system would.
  ::ExitProcess(g_fault.exception_code);
}
