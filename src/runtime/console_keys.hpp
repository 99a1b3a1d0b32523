// The keys of the console driver's line editor: the console's key events, with their
// modifiers and locks dropped, Alt with keypad digits made into character codes, and
// the keys without a character named by their scan code.
#pragma once

#include <cstdint>

#include "platform/console_port.hpp"
#include "platform/pc_keyboard.hpp"

namespace imgdir::runtime {

// Character codes that the screen write or the line editor act on.
enum class Code : std::uint8_t {
  Bell = 7,
  Backspace = 8,
  LineFeed = 10,
  Return = 13,
  CtrlS = 19,
  CtrlY = 25,
  CtrlZ = 26,
  Escape = 27,
};

// Extended keys that the line editor acts on; the code of an extended key is the low
// byte of its scan code.
enum class ExtendedKey : std::uint8_t {
  KeypadSlash = platform::pc::scan::kSlash,
  Home = platform::pc::scan::kHome,
  Left = platform::pc::scan::kLeft,
  Right = platform::pc::scan::kRight,
  End = platform::pc::scan::kEnd,
};

enum class KeyKind : std::uint8_t {
  Character,  // an ordinary character, control characters included
  Extended,   // a key without a character of its own
  Gone,       // no key can come any more
};

struct Key {
  KeyKind kind;
  std::uint8_t code;
  // A typed character as the port names files by it, where the port gives it (outside
  // the code page, `code` is then kOutsideShown); 0 for every other key.
  char32_t unicode = 0;
};

// What a character outside the code page shows as, and stands as in the line's bytes.
constexpr std::uint8_t kOutsideShown = '?';

// Takes key events from `port` until one gives a key. Digits typed on the keypad with
// Alt held build a character code in `numeric_code`, delivered when Alt is released.
Key TakeKey(platform::ConsolePort& port, std::uint8_t& numeric_code);

}  // namespace imgdir::runtime
