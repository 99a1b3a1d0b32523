#include "platform/fake/fake_console.hpp"

#include <algorithm>

namespace imgdir::platform {

namespace fakekeys {

namespace {

// The US layout by scan code, from scan code 2 on: unshifted and shifted characters
// ('\0' where the position has none).
using namespace std::string_view_literals;
constexpr std::string_view kUnshifted =
    "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./"sv;
constexpr std::string_view kShifted =
    "!@#$%^&*()_+\0\0QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?"sv;
constexpr std::uint16_t kFirstScan = 2;

KeyEvent CharacterKey(char c) {
  const auto byte = static_cast<unsigned char>(c);
  KeyEvent event;
  event.character = c;
  switch (byte) {
    case 8:
      return Backspace();
    case 9:
      event.virtual_key = vk::kTab;
      event.scan_code = 15;
      return event;
    case 13:
      return Enter();
    case 27:
      return Escape();
    case ' ':
      event.virtual_key = vk::kSpace;
      event.scan_code = 57;
      return event;
    default:
      break;
  }
  if (byte >= 1 && byte <= 26) {
    // Ctrl with a letter.
    event.virtual_key = static_cast<std::uint16_t>('A' + byte - 1);
    event.scan_code =
        static_cast<std::uint16_t>(kFirstScan + kUnshifted.find(static_cast<char>('a' + byte - 1)));
    event.control_state = keystate::kLeftCtrl;
    return event;
  }
  std::size_t at = kUnshifted.find(c);
  if (at == std::string_view::npos && byte != 0) {
    at = kShifted.find(c);
    if (at != std::string_view::npos) event.control_state = keystate::kShift;
  }
  if (at != std::string_view::npos && byte != 0) {
    event.scan_code = static_cast<std::uint16_t>(kFirstScan + at);
    const char base = kUnshifted[at];
    if (base >= 'a' && base <= 'z')
      event.virtual_key = static_cast<std::uint16_t>(base - 'a' + 'A');
    if (base >= '0' && base <= '9')
      event.virtual_key = static_cast<std::uint16_t>(static_cast<unsigned char>(base));
  }
  // Anything else arrives as a character with neither key nor scan code, as text from
  // an input method does.
  return event;
}

}  // namespace

std::vector<KeyEvent> Type(std::string_view text) {
  std::vector<KeyEvent> events;
  for (const char c : text) events.push_back(CharacterKey(c));
  return events;
}

KeyEvent Extended(std::uint16_t virtual_key, std::uint16_t scan_code, std::uint32_t control_state) {
  KeyEvent event;
  event.virtual_key = virtual_key;
  event.scan_code = scan_code;
  event.control_state = control_state;
  return event;
}

KeyEvent Home() {
  return Extended(vk::kHome, 71);
}
KeyEvent Left() {
  return Extended(vk::kLeft, 75);
}
KeyEvent Right() {
  return Extended(vk::kRight, 77);
}
KeyEvent End() {
  return Extended(vk::kEnd, 79);
}

KeyEvent Enter() {
  KeyEvent event = Extended(vk::kReturn, 28, 0);
  event.character = '\r';
  return event;
}

KeyEvent KeypadEnter() {
  KeyEvent event = Extended(vk::kReturn, 28);
  event.character = '\r';
  return event;
}

KeyEvent KeypadSlash() {
  KeyEvent event = Extended(vk::kDivide, 53);
  event.character = '/';
  return event;
}

KeyEvent Backspace() {
  KeyEvent event = Extended(vk::kBack, 14, 0);
  event.character = '\b';
  return event;
}

KeyEvent Escape() {
  KeyEvent event = Extended(vk::kEscape, 1, 0);
  event.character = '\x1b';
  return event;
}

KeyEvent WithCtrl(KeyEvent key, std::uint32_t ctrl) {
  key.control_state |= ctrl;
  return key;
}

KeyEvent OutsideCodePage(KeyEvent key) {
  key.character = 0;
  key.outside_code_page = true;
  return key;
}

std::vector<KeyEvent> AltKeypad(std::string_view digits) {
  // Keypad positions of the digits 0 to 9.
  constexpr std::uint16_t kScan[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
  std::vector<KeyEvent> events;
  events.push_back(Extended(vk::kMenu, 56, keystate::kLeftAlt));
  for (const char d : digits) {
    const int digit = d - '0';
    KeyEvent down = Extended(static_cast<std::uint16_t>(vk::kNumpad0 + digit), kScan[digit],
                             keystate::kLeftAlt | keystate::kNumLock);
    down.character = d;
    events.push_back(down);
    KeyEvent up = down;
    up.down = false;
    events.push_back(up);
  }
  KeyEvent release = Extended(vk::kMenu, 56, 0);
  release.down = false;
  events.push_back(release);
  return events;
}

}  // namespace fakekeys

FakeConsole::FakeConsole(std::uint32_t width_, std::uint32_t height_, CellRect window_,
                         std::uint16_t attribute_)
    : width(width_),
      height(height_),
      window(window_),
      cursor{window_.left, window_.top},
      attribute(attribute_),
      cells(static_cast<std::size_t>(width_) * height_, Cell{' ', attribute_}) {}

std::string FakeConsole::Row(std::uint32_t row) const {
  std::string text;
  for (std::uint32_t column = 0; column < width; ++column) {
    text += cells[row * width + column].character;
  }
  return text;
}

void FakeConsole::Fill(std::uint32_t row, std::uint32_t column, std::string_view text) {
  for (const char c : text) {
    if (column < width && row < height) At(column, row).character = c;
    ++column;
  }
}

bool FakeConsole::Fails(ConsoleCall call) {
  ++calls;
  const int n = ++calls_of_[static_cast<std::size_t>(call)];
  return std::any_of(failures_.begin(), failures_.end(), [&](const Failure& failure) {
    return failure.call == call && failure.nth == n;
  });
}

void FakeConsole::BeginWrite() {
  if (Fails(ConsoleCall::BeginWrite)) return;
  ++writes;
  in_write = true;
}

void FakeConsole::EndWrite() {
  if (Fails(ConsoleCall::EndWrite)) return;
  in_write = false;
}

void FakeConsole::BeginEdit() {
  if (Fails(ConsoleCall::BeginEdit)) return;
  ++edits;
  in_edit = true;
}

void FakeConsole::EndEdit() {
  if (Fails(ConsoleCall::EndEdit)) return;
  in_edit = false;
}

bool FakeConsole::ReadScreenInfo(ScreenInfo& info) {
  if (Fails(ConsoleCall::ReadScreenInfo)) return false;
  info.window = window;
  info.cursor = cursor;
  info.attribute = attribute;
  return true;
}

void FakeConsole::WriteCell(CellPos at, char character, std::uint16_t cell_attribute) {
  if (Fails(ConsoleCall::WriteCell)) return;
  if (at.column >= width || at.row >= height) return;  // outside the buffer: the call fails
  At(at.column, at.row) = Cell{character, cell_attribute};
}

void FakeConsole::PlaceCursor(CellPos at) {
  if (Fails(ConsoleCall::PlaceCursor)) return;
  if (at.column >= width || at.row >= height) return;
  cursor = at;
}

void FakeConsole::ScrollUp(CellRect rect, std::uint16_t fill_attribute) {
  if (Fails(ConsoleCall::ScrollUp)) return;
  ++scrolls;
  const std::uint32_t right = std::min(rect.right, width - 1);
  const std::uint32_t bottom = std::min(rect.bottom, height - 1);
  for (std::uint32_t row = rect.top; row < bottom; ++row) {
    for (std::uint32_t column = rect.left; column <= right; ++column) {
      At(column, row) = At(column, row + 1);
    }
  }
  for (std::uint32_t column = rect.left; column <= right; ++column) {
    At(column, bottom) = Cell{' ', fill_attribute};
  }
}

bool FakeConsole::NextKey(KeyEvent& event) {
  if (Fails(ConsoleCall::NextKey)) gone = true;
  cursor_at_key.push_back(cursor);
  if (on_key_wait) on_key_wait();
  if (gone || keys.empty()) {
    ++waits_without_key;
    return false;
  }
  event = keys.front();
  keys.pop_front();
  return true;
}

}  // namespace imgdir::platform
