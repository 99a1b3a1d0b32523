// Which file a path names on Windows, whatever the name it comes by: the volume and the
// file's index on it, read from a handle opened for neither reading nor writing. A path
// longer than CreateFileW takes without the long-path prefix is made whole and opened
// with that prefix.
#include "platform/win32/win32_identify.hpp"

#include <cstring>

#include "platform/win32/win32_names.hpp"

namespace imgdir::platform::win32 {
namespace {

// The longest path that CreateFileW takes without the long-path prefix.
constexpr std::size_t kMaxPath = MAX_PATH;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenToIdentify(const char* path, std::size_t length) {
  wchar_t name[kMaxPath];
  Failure ignored;
  if (!win32::WideName(path, length, name, kMaxPath - 1, "CreateFileW", ignored)) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A path longer than CreateFileW takes without the prefix. The system makes it whole (the current
// drive and folder put in front, "." and ".." worked out, "/" as "\\"), as every open of a file
// does, and it is opened with the prefix that lifts the limit on a path's length, "\\?\", which
// takes the path as it stands. The bytes are UTF-8.
HANDLE OpenLongToIdentify(const char* path, std::size_t length) {
  // The longest path that Windows takes at all, in UTF-16 units.
  constexpr std::size_t kLongest = 32767;
  if (length > kLongest) return INVALID_HANDLE_VALUE;
  const HANDLE heap = GetProcessHeap();
  auto* given = static_cast<wchar_t*>(HeapAlloc(heap, 0, (length + 1) * sizeof(wchar_t)));
  if (given == nullptr) return INVALID_HANDLE_VALUE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length),
                                  given, static_cast<int>(length));
  if (units < 0) units = 0;
  given[units] = L'\0';
  // Room for the whole path behind the longest prefix, "\\?\UNC\" in the place of a
  // shared folder's leading "\\": 6 units more than the path.
  constexpr DWORD kRoomBefore = 6;
  const DWORD needed = units > 0 ? GetFullPathNameW(given, 0, nullptr, nullptr) : 0;
  auto* whole =
      needed > 0
          ? static_cast<wchar_t*>(HeapAlloc(heap, 0, (needed + kRoomBefore) * sizeof(wchar_t)))
          : nullptr;
  if (whole != nullptr) {
    wchar_t* full = whole + kRoomBefore;
    const DWORD got = GetFullPathNameW(given, needed, full, nullptr);
    if (got > 0 && got < needed) {
      const wchar_t* name = full;
      if (full[0] == L'\\' && full[1] == L'\\' && (full[2] == L'?' || full[2] == L'.') &&
          full[3] == L'\\') {
        // A device's name, or already a path taken as it stands.
      } else if (full[0] == L'\\' && full[1] == L'\\') {
        std::memcpy(whole, L"\\\\?\\UNC", 7 * sizeof(wchar_t));  // "\\server\..." follows
        name = whole;
      } else {
        std::memcpy(full - 4, L"\\\\?\\", 4 * sizeof(wchar_t));
        name = full - 4;
      }
      handle =
          CreateFileW(name, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    HeapFree(heap, 0, whole);
  }
  HeapFree(heap, 0, given);
  return handle;
}

}  // namespace

// The volume and the file's index on it, which tell a file whatever its name. The
// file is opened for neither reading nor writing, so no share mode stands in the way
// and nothing about it changes; false when it cannot be opened so.
bool Identify(const char* path, std::size_t length, BY_HANDLE_FILE_INFORMATION& info) {
  if (length == 0 || std::memchr(path, '\0', length) != nullptr) return false;
  // MAX_PATH counts the terminating zero.
  const HANDLE handle =
      length >= kMaxPath ? OpenLongToIdentify(path, length) : OpenToIdentify(path, length);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const BOOL known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return known != FALSE;
}

}  // namespace imgdir::platform::win32
