// The console port on a terminal: standard input's terminal for keys, standard output's
// for the screen.
#pragma once

#include "platform/console_port.hpp"

namespace imgdir::platform::posix {

// The port when standard input is a terminal that the driver can work with (not a
// "dumb" one); nullptr otherwise. Nothing is asked of the terminal before the first
// call; the port is made then, with standard output's kind and the locale's character
// set as they are at that call.
ConsolePort* TerminalConsole();

}  // namespace imgdir::platform::posix
