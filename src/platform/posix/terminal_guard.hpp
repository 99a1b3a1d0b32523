// The terminal's settings while the line editor has it in raw mode.
#pragma once

namespace imgdir::platform::posix {

// Puts back the settings saved when raw mode began; safe to repeat, safe in a signal
// handler, and a no-op when nothing was changed.
void RestoreTerminal();

}  // namespace imgdir::platform::posix
