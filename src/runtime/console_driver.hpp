// The console driver: standard output placed cell by cell on the console's screen, and
// standard input built from raw key events by an overtype line editor.
//
// The driver works on the platform's console port only. Nothing is asked of the
// platform until the console is first used, so a run that never prompts never touches
// the console at all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imgdir::runtime {

// Forgets the console; it is settled again at its next use (start-up).
void ResetConsole();

// Settles the console at its first use: true when there is one for the driver. This is
// where whether there is one is decided and kept (the platform is asked once, the
// standard streams ask here). The window and the text attribute are taken then; the
// window is taken again when the console tells of a resize during a line edit.
bool ConsoleAvailable();

// Puts `count` bytes on the screen, starting at the console's cursor.
void ScreenWrite(const char* bytes, std::size_t count);

// The longest line the editor keeps; its CR LF follows it in the input buffer.
inline constexpr std::size_t kMaxEditedLine = 254;

// Runs the line editor until a line is finished; puts the line and CR LF into `line`
// (room for kMaxEditedLine + 2 bytes) and gives their number. Gives 0 when the
// console has gone before the line was finished.
std::size_t EditLine(char* line);

}  // namespace imgdir::runtime
