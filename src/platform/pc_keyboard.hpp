// The PC keyboard: the scan codes (set 1) of the keys that the ports and the driver
// name, the keypad's digit positions, and the US layout. The terminal decoder makes key
// events from these, the fake console scripts them, and the console driver reads them
// back; the Windows console gives them as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console_port.hpp"

namespace imgdir::platform::pc {

// Scan codes by key. The grey keys of the enhanced keyboard share theirs with the keypad
// keys that carry the same legend, and come with keystate::kEnhanced.
namespace scan {
inline constexpr std::uint16_t kEscape = 1;
inline constexpr std::uint16_t kBackspace = 14;
inline constexpr std::uint16_t kTab = 15;
inline constexpr std::uint16_t kEnter = 28;  // and the keypad Enter
inline constexpr std::uint16_t kControl = 29;
inline constexpr std::uint16_t kLeftShift = 42;
inline constexpr std::uint16_t kSlash = 53;  // and the keypad /
inline constexpr std::uint16_t kRightShift = 54;
inline constexpr std::uint16_t kKeypadStar = 55;  // and Print Screen
inline constexpr std::uint16_t kAlt = 56;
inline constexpr std::uint16_t kSpace = 57;
inline constexpr std::uint16_t kCapsLock = 58;
inline constexpr std::uint16_t kF1 = 59;       // to F10 at 68
inline constexpr std::uint16_t kNumLock = 69;  // and Pause
inline constexpr std::uint16_t kScrollLock = 70;
// The keypad, whose digit keys are the cursor and editing keys without Num Lock.
inline constexpr std::uint16_t kHome = 71;    // keypad 7
inline constexpr std::uint16_t kUp = 72;      // keypad 8
inline constexpr std::uint16_t kPageUp = 73;  // keypad 9
inline constexpr std::uint16_t kKeypadMinus = 74;
inline constexpr std::uint16_t kLeft = 75;   // keypad 4
inline constexpr std::uint16_t kClear = 76;  // keypad 5
inline constexpr std::uint16_t kRight = 77;  // keypad 6
inline constexpr std::uint16_t kKeypadPlus = 78;
inline constexpr std::uint16_t kEnd = 79;       // keypad 1
inline constexpr std::uint16_t kDown = 80;      // keypad 2
inline constexpr std::uint16_t kPageDown = 81;  // keypad 3
inline constexpr std::uint16_t kInsert = 82;    // keypad 0
inline constexpr std::uint16_t kDelete = 83;    // keypad . (and the keypad separator)
inline constexpr std::uint16_t kF11 = 87;
inline constexpr std::uint16_t kF12 = 88;
inline constexpr std::uint16_t kLeftWin = 91;
inline constexpr std::uint16_t kRightWin = 92;
inline constexpr std::uint16_t kApps = 93;
}  // namespace scan

// The keypad's digit keys, by digit: the position, and the cursor or editing key that
// the key is without Num Lock.
struct KeypadKey {
  std::uint16_t scan_code;
  std::uint16_t cursor_key;  // a virtual key
};
inline constexpr std::array<KeypadKey, 10> kKeypadDigits = {{
    {scan::kInsert, vk::kInsert},  // 0
    {scan::kEnd, vk::kEnd},        // 1
    {scan::kDown, vk::kDown},      // 2
    {scan::kPageDown, vk::kNext},  // 3
    {scan::kLeft, vk::kLeft},      // 4
    {scan::kClear, vk::kClear},    // 5
    {scan::kRight, vk::kRight},    // 6
    {scan::kHome, vk::kHome},      // 7
    {scan::kUp, vk::kUp},          // 8
    {scan::kPageUp, vk::kPrior},   // 9
}};

// The keypad digit at a scan code position; -1 for any other position.
constexpr int KeypadDigit(std::uint16_t scan_code) {
  for (std::size_t digit = 0; digit < kKeypadDigits.size(); ++digit) {
    if (kKeypadDigits[digit].scan_code == scan_code) return static_cast<int>(digit);
  }
  return -1;
}

// The scan code of function key n (1 to 24); F13 and above have none.
constexpr std::uint16_t FunctionKeyScan(int n) {
  if (n <= 10) return static_cast<std::uint16_t>(scan::kF1 + n - 1);
  if (n == 11) return scan::kF11;
  if (n == 12) return scan::kF12;
  return 0;
}

// The codes that a PC's keyboard services give a few extended keys with a modifier
// (without one, the code of an extended key is its scan code).
namespace extended {
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlHome = 119;
}  // namespace extended

// --- key events -------------------------------------------------------------------------

constexpr KeyEvent Key(std::uint16_t virtual_key, std::uint16_t scan_code, char character,
                       std::uint32_t state = 0) {
  KeyEvent key;
  key.virtual_key = virtual_key;
  key.scan_code = scan_code;
  key.character = character;
  key.control_state = state;
  return key;
}

constexpr KeyEvent EnterKey() {
  return Key(vk::kReturn, scan::kEnter, '\r');
}
constexpr KeyEvent BackspaceKey() {
  return Key(vk::kBack, scan::kBackspace, '\b');
}
constexpr KeyEvent TabKey() {
  return Key(vk::kTab, scan::kTab, '\t');
}
constexpr KeyEvent EscapeKey() {
  return Key(vk::kEscape, scan::kEscape, '\x1b');
}
constexpr KeyEvent KeypadEnterKey() {
  return Key(vk::kReturn, scan::kEnter, '\r', keystate::kEnhanced);
}
constexpr KeyEvent KeypadSlashKey() {
  return Key(vk::kDivide, scan::kSlash, '/', keystate::kEnhanced);
}
// A grey cursor or editing key of the enhanced keyboard.
constexpr KeyEvent EnhancedKey(std::uint16_t virtual_key, std::uint16_t scan_code) {
  return Key(virtual_key, scan_code, 0, keystate::kEnhanced);
}
// Function key n (1 to 24).
constexpr KeyEvent FunctionKey(int n) {
  return Key(static_cast<std::uint16_t>(vk::kF1 + n - 1), FunctionKeyScan(n), 0);
}

// The key that gives an ASCII character on the US layout, with Shift where needed; a
// character without a key (a control character, or any outside ASCII) comes with
// neither key nor scan code.
KeyEvent LayoutKey(char c);

// Ctrl with a key of the US layout, giving `character`.
KeyEvent ControlKey(char base, char character);

// The control character that Ctrl gives with the key of `base` (an ASCII character):
// 1 to 26 with a letter, 27 to 31 with [ \ ] ^ _, and with ~ as with ^; 0 for none.
char ControlCharacterOf(char32_t base);
// The other way: the key that Ctrl gives control character `byte` (1 to 31) with.
char ControlBaseOf(std::uint8_t byte);

// The key that gives a control character (0x00 to 0x1F): Backspace, Tab, Enter and Esc
// for their own, Ctrl-Space for 0, and Ctrl with a letter or with one of \ ] ^ _ for
// the rest (so 0x0A is Ctrl-J).
KeyEvent ControlByteKey(std::uint8_t byte);

}  // namespace imgdir::platform::pc
