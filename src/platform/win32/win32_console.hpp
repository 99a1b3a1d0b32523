// The console port on the Windows console: key events from standard input's console
// input buffer, cells, cursor and scrolling on standard output's screen buffer.
#pragma once

#include "platform/console_port.hpp"

namespace imgdir::platform::win32 {

// The port when standard input is a console input buffer; nullptr when it is a file, a
// pipe or missing. Nothing is asked of the console before the first call, which the
// console driver makes once and keeps the answer of. Standard output need not be a console: the
// port's calls on it then fail, and nothing shows.
ConsolePort* WindowsConsole();

}  // namespace imgdir::platform::win32
