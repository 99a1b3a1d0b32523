// Which file a path names on Windows, whatever the name it comes by.
#pragma once

#include <windows.h>

#include <cstddef>

namespace imgdir::platform::win32 {

// The volume and the file's index on it for the `length` bytes of UTF-8 at `path`;
// false when the file cannot be opened to be looked at. No share mode stands in the way
// and nothing about the file changes.
bool Identify(const char* path, std::size_t length, BY_HANDLE_FILE_INFORMATION& info);

}  // namespace imgdir::platform::win32
