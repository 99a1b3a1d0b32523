// The line-editor fuzz target's model of the editor (line_editor_fuzz.cpp): it knows
// nothing of the screen, only a line of at most 254 characters, an edit position and
// what each key does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_port.hpp"
#include "platform/pc_keyboard.hpp"

namespace imgdir::fuzz {

namespace pc = platform::pc;
namespace vk = platform::vk;
using platform::KeyEvent;

inline constexpr std::size_t kLongest = 254;

// The characters the editor and the screen write act on, by the key that gives them.
namespace typed {
inline constexpr std::uint8_t kBell = 7;       // Ctrl-G: stored, rings when written
inline constexpr std::uint8_t kBackspace = 8;  // Backspace, Ctrl-H: erases at the end
inline constexpr std::uint8_t kLineFeed = 10;  // Ctrl-J (the console): stored
inline constexpr std::uint8_t kReturn = 13;    // Enter, keypad Enter: ends the line
inline constexpr std::uint8_t kCtrlS = 19;     // erases as Backspace does
inline constexpr std::uint8_t kCtrlY = 25;     // clears as Esc does
inline constexpr std::uint8_t kCtrlZ = 26;     // ignored
inline constexpr std::uint8_t kEscape = 27;    // clears the line
}  // namespace typed

class EditorModel {
 public:
  std::string line;
  std::size_t position = 0;
  std::size_t longest = 0;            // the longest the line has been since the edit began
  bool cursor_moved = false;          // a stored 7 or 10 has moved the cursor its own way
  std::vector<std::string> finished;  // lines finished and not yet checked

  void Feed(const KeyEvent& event) {
    if (!event.down) {
      if (event.virtual_key == vk::kMenu && numeric_ != 0) {
        const std::uint8_t code = numeric_;
        numeric_ = 0;
        Character(code);
      }
      return;
    }
    switch (event.virtual_key) {
      case vk::kShift:
      case vk::kControl:
      case vk::kMenu:  // Alt
      case vk::kCapital:
      case vk::kNumLock:
      case vk::kScroll:
        return;
      default:
        break;
    }
    namespace ks = platform::keystate;
    const bool alt = (event.control_state & ks::kLeftAlt) != 0;
    const bool enhanced = (event.control_state & ks::kEnhanced) != 0;
    const bool ctrl = (event.control_state & (ks::kLeftCtrl | ks::kRightCtrl)) != 0;
    const bool shift = (event.control_state & ks::kShift) != 0;
    const auto scan = static_cast<std::uint8_t>(event.scan_code);
    if (alt && pc::KeypadDigit(scan) >= 0) {
      numeric_ =
          static_cast<std::uint8_t>(numeric_ * 10U + static_cast<unsigned>(pc::KeypadDigit(scan)));
      return;
    }
    if (event.outside_code_page) return;
    if (event.virtual_key == vk::kTab && shift) return;  // Shift+Tab does nothing
    const auto character = static_cast<std::uint8_t>(event.character);
    if (character != 0 && !alt && !enhanced) {
      Character(character);
    } else if (character == typed::kReturn && !alt) {
      Character(typed::kReturn);  // the keypad Enter
    } else if (!ctrl || scan == pc::scan::kSlash) {
      Extended(scan);  // with Ctrl, Home, Left, Right and End do nothing
    }
  }

 private:
  void Character(std::uint8_t c) {
    switch (c) {
      case typed::kReturn:
        finished.push_back(line);
        line.clear();
        position = 0;
        longest = 0;
        cursor_moved = false;
        return;
      case typed::kBackspace:
      case typed::kCtrlS:
        if (position > 0 && position == line.size()) {
          line.pop_back();
          --position;
        }
        return;
      case typed::kEscape:
      case typed::kCtrlY:
        line.clear();
        position = 0;
        return;
      case typed::kCtrlZ:
        return;
      default:
        Store(c);
        return;
    }
  }

  void Extended(std::uint8_t code) {
    switch (code) {
      case pc::scan::kHome:
        position = 0;
        return;
      case pc::scan::kLeft:
        if (position > 0) --position;
        return;
      case pc::scan::kRight:
        if (position < line.size()) ++position;
        return;
      case pc::scan::kEnd:
        position = line.size();
        return;
      case pc::scan::kSlash:
        Store('/');
        return;
      default:
        return;
    }
  }

  void Store(std::uint8_t c) {
    if (position >= kLongest) return;
    if (position == line.size()) {
      line += static_cast<char>(c);
    } else {
      line[position] = static_cast<char>(c);
    }
    ++position;
    longest = std::max(longest, line.size());
    if (c == typed::kBell || c == typed::kLineFeed) cursor_moved = true;
  }

  std::uint8_t numeric_ = 0;
};

}  // namespace imgdir::fuzz
