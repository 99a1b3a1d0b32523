// A test program: holds a file open, as another process would, while it runs a command
// line, then ends with that command's exit code.
//
//   hold_file ACCESS SHARE FILE COMMAND-LINE
//
// ACCESS is r, w or rw (GENERIC_READ, GENERIC_WRITE), SHARE is none, r, w or rw
// (FILE_SHARE_READ, FILE_SHARE_WRITE). The file is opened, or created when it does not
// exist, before the command starts and closed after it has ended, so the command meets
// the file held whatever it does and however long it takes. The command inherits the
// standard handles; the held handle is not inherited. Ends with 250 when the file
// cannot be held or the command not started.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kCannot = 250;

bool Flags(const char* text, DWORD read, DWORD write, DWORD& flags) {
  if (std::strcmp(text, "none") == 0) {
    flags = 0;
  } else if (std::strcmp(text, "r") == 0) {
    flags = read;
  } else if (std::strcmp(text, "w") == 0) {
    flags = write;
  } else if (std::strcmp(text, "rw") == 0) {
    flags = read | write;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD access = 0;
  DWORD share = 0;
  if (argc != 5 || !Flags(argv[1], GENERIC_READ, GENERIC_WRITE, access) || access == 0 ||
      !Flags(argv[2], FILE_SHARE_READ, FILE_SHARE_WRITE, share)) {
    std::fprintf(stderr, "usage: hold_file r|w|rw none|r|w|rw FILE COMMAND-LINE\n");
    return kCannot;
  }
  const HANDLE held =
      CreateFileA(argv[3], access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", argv[3], GetLastError());
    return kCannot;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, argv[4], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process) == FALSE) {
    std::fprintf(stderr, "hold_file: cannot start %s: error %lu\n", argv[4], GetLastError());
    return kCannot;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = kCannot;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(held);
  return static_cast<int>(status);
}
