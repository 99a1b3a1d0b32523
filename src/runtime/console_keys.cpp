#include "runtime/console_keys.hpp"

namespace imgdir::runtime {

namespace {

using platform::KeyEvent;
namespace keystate = platform::keystate;
namespace pc = platform::pc;
namespace vk = platform::vk;

// The code of an extended key: its scan code. Home, Left, Right and End with Ctrl held
// are keys of their own, with the codes that a PC's keyboard services give them; the
// line editor ignores them, as it does Shift+Tab.
std::uint8_t ExtendedCode(std::uint8_t scan, bool ctrl) {
  if (!ctrl) return scan;
  switch (static_cast<ExtendedKey>(scan)) {
    case ExtendedKey::Home:
      return pc::extended::kCtrlHome;
    case ExtendedKey::Left:
      return pc::extended::kCtrlLeft;
    case ExtendedKey::Right:
      return pc::extended::kCtrlRight;
    case ExtendedKey::End:
      return pc::extended::kCtrlEnd;
    default:
      return scan;
  }
}

bool IsLockOrModifier(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case vk::kShift:
    case vk::kControl:
    case vk::kMenu:
    case vk::kCapital:
    case vk::kNumLock:
    case vk::kScroll:
      return true;
    default:
      return false;
  }
}

}  // namespace

Key TakeKey(platform::ConsolePort& port, std::uint8_t& numeric_code) {
  KeyEvent event;
  for (;;) {
    if (!port.NextKey(event)) return {KeyKind::Gone, 0};
    if (!event.down) {
      if (event.virtual_key == vk::kMenu && numeric_code != 0) {
        const std::uint8_t code = numeric_code;
        numeric_code = 0;
        return {KeyKind::Character, code};
      }
      continue;
    }
    if (IsLockOrModifier(event.virtual_key)) continue;
    const auto scan = static_cast<std::uint8_t>(event.scan_code & 0xFFU);
    const bool alt = (event.control_state & keystate::kLeftAlt) != 0;
    const bool enhanced = (event.control_state & keystate::kEnhanced) != 0;
    const bool ctrl = (event.control_state & (keystate::kLeftCtrl | keystate::kRightCtrl)) != 0;
    const bool shift = (event.control_state & keystate::kShift) != 0;
    if (alt) {
      const int digit = pc::KeypadDigit(scan);
      if (digit >= 0) {
        numeric_code = static_cast<std::uint8_t>(numeric_code * 10 + digit);
        continue;
      }
    }
    // A character that the code page cannot hold is kept by the port's name for it, where
    // the port has one and an ordinary character key gave it; otherwise it is no key.
    if (event.outside_code_page) {
      if (event.unicode == 0 || alt || enhanced) continue;
      return {KeyKind::Character, kOutsideShown, event.unicode};
    }
    const auto character = static_cast<std::uint8_t>(event.character);
    // The Windows console gives Shift+Tab with Tab's character; it is an extended key.
    if (event.virtual_key == vk::kTab && shift) return {KeyKind::Extended, pc::extended::kShiftTab};
    if (character != 0 && !alt && !enhanced) return {KeyKind::Character, character, event.unicode};
    // The keypad Enter is a grey key, and still an Enter.
    if (character == static_cast<std::uint8_t>(Code::Return) && !alt) {
      return {KeyKind::Character, character};
    }
    return {KeyKind::Extended, ExtendedCode(scan, ctrl)};
  }
}

}  // namespace imgdir::runtime
