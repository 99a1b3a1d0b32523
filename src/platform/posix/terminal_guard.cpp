#include "platform/posix/terminal_guard.hpp"

namespace imgdir::platform::posix {

void RestoreTerminal() {}

}  // namespace imgdir::platform::posix
