// The console port on a terminal: standard input's terminal for keys, standard output's
// for the screen.
#pragma once

#include "platform/console_port.hpp"

namespace imgdir::platform::posix {

// The port when standard input is a terminal that the driver can work with (not a
// "dumb" one); nullptr otherwise. Settled at the first call; nothing is asked of the
// terminal before then.
ConsolePort* TerminalConsole();

}  // namespace imgdir::platform::posix
