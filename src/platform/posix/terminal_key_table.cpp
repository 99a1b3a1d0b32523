#include "platform/posix/terminal_key_table.hpp"

#include <span>

#include "platform/pc_keyboard.hpp"

namespace imgdir::platform::posix {

namespace {

namespace scan = pc::scan;

// A key that a terminal sends as a number or a letter: the number, and the key event.
struct KeyRow {
  std::uint32_t number;
  std::uint16_t virtual_key;
  std::uint16_t scan_code;
  char character;
  std::uint32_t state;
};

constexpr std::uint32_t kE = keystate::kEnhanced;  // a grey key

// Function key n.
constexpr KeyRow Fn(std::uint32_t number, int n) {
  return {number, static_cast<std::uint16_t>(vk::kF1 + n - 1), pc::FunctionKeyScan(n), 0, 0};
}

// A keypad digit key with Num Lock: the digit.
constexpr KeyRow Digit(std::uint32_t number, int digit, std::uint32_t state) {
  return {number, static_cast<std::uint16_t>(vk::kNumpad0 + digit),
          pc::kKeypadDigits[static_cast<std::size_t>(digit)].scan_code,
          static_cast<char>('0' + digit), state};
}

// A keypad digit key without Num Lock: the cursor or editing key printed on it.
constexpr KeyRow CursorDigit(std::uint32_t number, int digit) {
  const pc::KeypadKey& at = pc::kKeypadDigits[static_cast<std::size_t>(digit)];
  return {number, at.cursor_key, at.scan_code, 0, 0};
}

// CSI number ~.
constexpr KeyRow kTildeKeys[] = {
    {1, vk::kHome, scan::kHome, 0, kE},  // Home, as the Linux console and rxvt send it
    {2, vk::kInsert, scan::kInsert, 0, kE},
    {3, vk::kDelete, scan::kDelete, 0, kE},
    {4, vk::kEnd, scan::kEnd, 0, kE},  // End, as the Linux console and rxvt send it
    {5, vk::kPrior, scan::kPageUp, 0, kE},
    {6, vk::kNext, scan::kPageDown, 0, kE},
    {7, vk::kHome, scan::kHome, 0, kE},  // rxvt's Home
    {8, vk::kEnd, scan::kEnd, 0, kE},    // rxvt's End
    Fn(11, 1),
    Fn(12, 2),
    Fn(13, 3),
    Fn(14, 4),
    Fn(15, 5),
    Fn(17, 6),
    Fn(18, 7),
    Fn(19, 8),
    Fn(20, 9),
    Fn(21, 10),
    Fn(23, 11),
    Fn(24, 12),
    Fn(25, 13),
    Fn(26, 14),
    Fn(28, 15),
    Fn(29, 16),
    Fn(31, 17),
    Fn(32, 18),
    Fn(33, 19),
    Fn(34, 20),
    {57427, vk::kClear, scan::kClear, 0, 0},  // keypad 5 without Num Lock
};

// CSI 1 ; modifiers letter, and SS3 letter.
constexpr KeyRow kLetterKeys[] = {
    {'A', vk::kUp, scan::kUp, 0, kE},
    {'B', vk::kDown, scan::kDown, 0, kE},
    {'C', vk::kRight, scan::kRight, 0, kE},
    {'D', vk::kLeft, scan::kLeft, 0, kE},
    {'H', vk::kHome, scan::kHome, 0, kE},
    {'F', vk::kEnd, scan::kEnd, 0, kE},
    {'E', vk::kClear, scan::kClear, 0, 0},  // keypad 5 without Num Lock
    Fn('P', 1),
    Fn('Q', 2),
    Fn('R', 3),
    Fn('S', 4),
};

// SS3 letter in application keypad mode.
constexpr KeyRow kKeypadLetterKeys[] = {
    Digit('p', 0, keystate::kNumLock),
    Digit('q', 1, keystate::kNumLock),
    Digit('r', 2, keystate::kNumLock),
    Digit('s', 3, keystate::kNumLock),
    Digit('t', 4, keystate::kNumLock),
    Digit('u', 5, keystate::kNumLock),
    Digit('v', 6, keystate::kNumLock),
    Digit('w', 7, keystate::kNumLock),
    Digit('x', 8, keystate::kNumLock),
    Digit('y', 9, keystate::kNumLock),
    {'M', vk::kReturn, scan::kEnter, '\r', kE},
    {'o', vk::kDivide, scan::kSlash, '/', kE},
    {'j', vk::kMultiply, scan::kKeypadStar, '*', 0},
    {'k', vk::kAdd, scan::kKeypadPlus, '+', 0},
    {'m', vk::kSubtract, scan::kKeypadMinus, '-', 0},
    {'n', vk::kDecimal, scan::kDelete, '.', 0},
    {'l', vk::kSeparator, scan::kDelete, ',', 0},
    {'X', 0, 0, '=', 0},  // the keypad's =, which a PC keyboard has no key for
};

// The kitty protocol's functional keys (with Num Lock, for the keypad).
constexpr KeyRow kKittyKeys[] = {
    {57358, vk::kCapital, scan::kCapsLock, 0, 0},
    {57359, vk::kScroll, scan::kScrollLock, 0, 0},
    {57360, vk::kNumLock, scan::kNumLock, 0, kE},
    {57361, vk::kSnapshot, scan::kKeypadStar, 0, kE},  // Print Screen
    {57362, vk::kPause, scan::kNumLock, 0, 0},
    {57363, vk::kApps, scan::kApps, 0, kE},
    Fn(57376, 13),
    Fn(57377, 14),
    Fn(57378, 15),
    Fn(57379, 16),
    Fn(57380, 17),
    Fn(57381, 18),
    Fn(57382, 19),
    Fn(57383, 20),
    Fn(57384, 21),
    Fn(57385, 22),
    Fn(57386, 23),
    Fn(57387, 24),
    Digit(57399, 0, 0),
    Digit(57400, 1, 0),
    Digit(57401, 2, 0),
    Digit(57402, 3, 0),
    Digit(57403, 4, 0),
    Digit(57404, 5, 0),
    Digit(57405, 6, 0),
    Digit(57406, 7, 0),
    Digit(57407, 8, 0),
    Digit(57408, 9, 0),
    {57409, vk::kDecimal, scan::kDelete, '.', 0},
    {57410, vk::kDivide, scan::kSlash, '/', kE},
    {57411, vk::kMultiply, scan::kKeypadStar, '*', 0},
    {57412, vk::kSubtract, scan::kKeypadMinus, '-', 0},
    {57413, vk::kAdd, scan::kKeypadPlus, '+', 0},
    {57414, vk::kReturn, scan::kEnter, '\r', kE},
    {57415, 0, 0, '=', 0},
    {57416, vk::kSeparator, scan::kDelete, ',', 0},
    {57417, vk::kLeft, scan::kLeft, 0, 0},  // the keypad's own cursor keys
    {57418, vk::kRight, scan::kRight, 0, 0},
    {57419, vk::kUp, scan::kUp, 0, 0},
    {57420, vk::kDown, scan::kDown, 0, 0},
    {57421, vk::kPrior, scan::kPageUp, 0, 0},
    {57422, vk::kNext, scan::kPageDown, 0, 0},
    {57423, vk::kHome, scan::kHome, 0, 0},
    {57424, vk::kEnd, scan::kEnd, 0, 0},
    {57425, vk::kInsert, scan::kInsert, 0, 0},
    {57426, vk::kDelete, scan::kDelete, 0, 0},
    {57427, vk::kClear, scan::kClear, 0, 0},
    {57441, vk::kShift, scan::kLeftShift, 0, 0},
    {57442, vk::kControl, scan::kControl, 0, 0},
    {57443, vk::kMenu, scan::kAlt, 0, 0},
    {57444, vk::kLeftWin, scan::kLeftWin, 0, kE},
    {57447, vk::kShift, scan::kRightShift, 0, 0},
    {57448, vk::kControl, scan::kControl, 0, kE},  // the right Ctrl
    {57449, vk::kMenu, scan::kAlt, 0, kE},         // the right Alt
    {57450, vk::kRightWin, scan::kRightWin, 0, kE},
    {57453, vk::kMenu, scan::kAlt, 0, kE},  // AltGr
};

// Without Num Lock a keypad digit is the cursor key printed on it, and the point gives
// no character.
constexpr KeyRow kKittyKeypadWithoutNumLock[] = {
    CursorDigit(57399, 0),
    CursorDigit(57400, 1),
    CursorDigit(57401, 2),
    CursorDigit(57402, 3),
    CursorDigit(57403, 4),
    CursorDigit(57404, 5),
    CursorDigit(57405, 6),
    CursorDigit(57406, 7),
    CursorDigit(57407, 8),
    CursorDigit(57408, 9),
    {57409, vk::kDecimal, scan::kDelete, 0, 0},
};

bool LookUp(std::span<const KeyRow> rows, std::uint32_t number, KeyEvent& key) {
  for (const KeyRow& row : rows) {
    if (row.number == number) {
      key = pc::Key(row.virtual_key, row.scan_code, row.character, row.state);
      return true;
    }
  }
  return false;
}

}  // namespace

bool TildeKey(std::uint32_t number, KeyEvent& key) {
  return LookUp(kTildeKeys, number, key);
}

bool LetterKey(std::uint8_t final_byte, KeyEvent& key) {
  return LookUp(kLetterKeys, final_byte, key);
}

bool RxvtCursorKey(std::uint8_t final_byte, std::uint32_t modifier, KeyEvent& key) {
  if (final_byte < 'a' || final_byte > 'd') return false;
  if (!LetterKey(static_cast<std::uint8_t>(final_byte - 'a' + 'A'), key)) return false;
  key.control_state |= modifier;
  return true;
}

bool KeypadLetterKey(std::uint8_t final_byte, KeyEvent& key) {
  return LookUp(kKeypadLetterKeys, final_byte, key);
}

bool FunctionalKey(std::uint32_t code, bool num_lock, KeyEvent& key) {
  if (!num_lock && LookUp(kKittyKeypadWithoutNumLock, code, key)) return true;
  return LookUp(kKittyKeys, code, key);
}

}  // namespace imgdir::platform::posix
