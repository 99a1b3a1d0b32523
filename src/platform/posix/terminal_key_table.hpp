// The keys that terminals send as a number or a letter inside an escape sequence, as
// rows of data: the number (or the letter) and the key event it stands for.
#pragma once

#include <cstdint>

#include "platform/console_port.hpp"

namespace imgdir::platform::posix {

// The VT220 form CSI number ~ (and rxvt's ^ $ @ forms).
bool TildeKey(std::uint32_t number, KeyEvent& key);

// The forms CSI 1 ; modifiers letter and SS3 letter.
bool LetterKey(std::uint8_t final_byte, KeyEvent& key);

// rxvt's cursor keys with a modifier: CSI with a lower-case letter for Shift, SS3 with
// one for Ctrl; `modifier` is added to the key's state.
bool RxvtCursorKey(std::uint8_t final_byte, std::uint32_t modifier, KeyEvent& key);

// The keypad keys in application keypad mode: SS3 and a letter.
bool KeypadLetterKey(std::uint8_t final_byte, KeyEvent& key);

// The kitty protocol's numbers for keys that Unicode has no character for; the keypad
// digits and point depend on Num Lock.
bool FunctionalKey(std::uint32_t code, bool num_lock, KeyEvent& key);

}  // namespace imgdir::platform::posix
