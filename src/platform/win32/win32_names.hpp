// File names on Windows. The tool's texts name files in UTF-8: the command line and a
// line typed at the console come to the tool in UTF-8, made from the system's UTF-16
// form, and every name is opened by that form again through the wide calls. So every
// name that Windows can hold reaches its file, also one with characters that the ANSI
// code page has no byte for; no character is ever replaced by a near one (the ANSI
// command line gives "a" for "ā") or by "?".
#pragma once

#include <cstddef>

#include "platform/platform.hpp"

namespace imgdir::platform::win32 {

// The UTF-16 form of the `length` bytes at `path`, zero-terminated in `out`, which has
// room for `room` units and the zero. False, with `failure` set (`call` naming the call
// that the name was meant for), when the bytes hold a zero (123), are no UTF-8 (1113),
// or need more room (206).
bool WideName(const char* path, std::size_t length, wchar_t* out, std::size_t room,
              const char* call, Failure& failure);

// The process's command line in UTF-8, made at the first call from the wide one.
const char* CommandLineInUtf8();

// A line typed at the console in UTF-8: its cells are in the ANSI code page, except
// those whose `unicode` is not 0, which hold that UTF-16 unit. At most `room` bytes go
// to `out`; gives the number that the whole line takes.
std::size_t TypedLineInUtf8(const char* cells, const char32_t* unicode, std::size_t count,
                            char* out, std::size_t room);

}  // namespace imgdir::platform::win32
