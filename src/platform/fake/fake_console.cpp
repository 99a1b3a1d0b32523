/*
 * A scripted console for tests. The fakekeys helpers turn text and key names into KeyEvent
 * sequences through the pc keyboard helpers. FakeConsole keeps a cell buffer, a window, a cursor
 * and a queue of keys that NextKey hands out one at a time. Every port call first goes through
 * Fails, which counts calls of each kind and can make the nth call of a kind fail; a failing call
 * changes nothing, except that NextKey then marks the console gone. Counters and cursor_at_key
 * record what the driver did, for tests to check.
 */
#include "platform/fake/fake_console.hpp"

#include <algorithm>

#include "platform/pc_keyboard.hpp"

namespace imgdir::platform {

namespace fakekeys {

namespace {

KeyEvent CharacterKey(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // A byte below 0x20 becomes the key that types that control byte.
  if (byte < 0x20) return pc::ControlByteKey(byte);
  // Anything without a key arrives as a character with neither key nor scan code, as
  // text from an input method does.
  return pc::LayoutKey(c);
}

}  // namespace

// The events come one per byte of the text, in order, so a multi-byte character gives several
// events.
std::vector<KeyEvent> Type(std::string_view text) {
  std::vector<KeyEvent> events;
  for (const char c : text) events.push_back(CharacterKey(c));
  return events;
}

// The character is 0, since a key such as an arrow types nothing.
KeyEvent Extended(std::uint16_t virtual_key, std::uint16_t scan_code, std::uint32_t control_state) {
  return pc::Key(virtual_key, scan_code, 0, control_state);
}

KeyEvent Home() {
  return pc::EnhancedKey(vk::kHome, pc::scan::kHome);
}
KeyEvent Left() {
  return pc::EnhancedKey(vk::kLeft, pc::scan::kLeft);
}
KeyEvent Right() {
  return pc::EnhancedKey(vk::kRight, pc::scan::kRight);
}
KeyEvent End() {
  return pc::EnhancedKey(vk::kEnd, pc::scan::kEnd);
}
KeyEvent Enter() {
  return pc::EnterKey();
}
KeyEvent KeypadEnter() {
  return pc::KeypadEnterKey();
}
KeyEvent KeypadSlash() {
  return pc::KeypadSlashKey();
}
KeyEvent Backspace() {
  return pc::BackspaceKey();
}
KeyEvent Escape() {
  return pc::EscapeKey();
}

// The bits are ORed in, so the key's own state bits stay set.
KeyEvent WithCtrl(KeyEvent key, std::uint32_t ctrl) {
  key.control_state |= ctrl;
  return key;
}

// The character is cleared and the code point is carried in `unicode`, as the port reports a key
// that the code page cannot hold.
KeyEvent OutsideCodePage(KeyEvent key, char32_t unicode) {
  key.character = 0;
  key.outside_code_page = true;
  key.unicode = unicode;
  return key;
}

// Alt goes down, then each digit gives a down and an up on its numpad key with the Alt and Num
// Lock bits, then Alt comes up with no state. For example, "65" gives 1 + 4 + 1 = 6 events. Each
// entry of `digits` must be '0' to '9', since it indexes kKeypadDigits.
std::vector<KeyEvent> AltKeypad(std::string_view digits) {
  std::vector<KeyEvent> events;
  events.push_back(Extended(vk::kMenu, pc::scan::kAlt, keystate::kLeftAlt));
  for (const char d : digits) {
    const int digit = d - '0';
    const KeyEvent down = pc::Key(static_cast<std::uint16_t>(vk::kNumpad0 + digit),
                                  pc::kKeypadDigits[static_cast<std::size_t>(digit)].scan_code, d,
                                  keystate::kLeftAlt | keystate::kNumLock);
    events.push_back(down);
    KeyEvent up = down;
    up.down = false;
    events.push_back(up);
  }
  KeyEvent release = Extended(vk::kMenu, pc::scan::kAlt, 0);
  release.down = false;
  events.push_back(release);
  return events;
}

}  // namespace fakekeys

// The cursor starts at the window's top-left, and every cell is a blank in the given attribute.
FakeConsole::FakeConsole(std::uint32_t width_, std::uint32_t height_, CellRect window_,
                         std::uint16_t attribute_)
    : width(width_),
      height(height_),
      window(window_),
      cursor{window_.left, window_.top},
      attribute(attribute_),
      cells(static_cast<std::size_t>(width_) * height_, Cell{' ', attribute_}) {}

// The row covers the whole buffer width, not just the window.
std::string FakeConsole::Row(std::uint32_t row) const {
  std::string text;
  for (std::uint32_t column = 0; column < width; ++column) {
    text += cells[row * width + column].character;
  }
  return text;
}

// Characters past the buffer's edge are dropped, and the attributes stay as they were.
void FakeConsole::Fill(std::uint32_t row, std::uint32_t column, std::string_view text) {
  for (const char c : text) {
    if (column < width && row < height) At(column, row).character = c;
    ++column;
  }
}

// The count goes up even for the failing call. `nth` is 1-based, so nth = 1 fails the first call
// of that kind.
bool FakeConsole::Fails(ConsoleCall call) {
  ++calls;
  const int n = ++calls_of_[static_cast<std::size_t>(call)];
  return std::any_of(failures_.begin(), failures_.end(), [&](const InjectedFailure& failure) {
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

// On failure `info` is left untouched, as the port's contract says.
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
  // A place outside the buffer leaves the cursor where it was.
  if (at.column >= width || at.row >= height) return;
  cursor = at;
}

// The rect is clipped to the buffer. For top 2 and bottom 4, row 2 takes row 3, row 3 takes row 4,
// and row 4 becomes blank.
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
  // Once set, `gone` stays set, so every later wait also gives false. The cursor is recorded and
  // `on_key_wait` runs even when no key comes.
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

std::size_t FakeConsole::NameText(const char* cells, const char32_t* unicode, std::size_t count,
                                  char* out, std::size_t room) {
  // A cell's code is its `unicode` value when that is nonzero, and otherwise its byte read as
  // unsigned. Each code is encoded as UTF-8 of up to three bytes; for example, byte 0xE9 becomes
  // C3 A9.
  if (!names_in_utf8) return ConsolePort::NameText(cells, unicode, count, out, room);
  std::size_t length = 0;
  const auto put = [&](std::uint32_t byte) {
    if (length < room) out[length] = static_cast<char>(byte);
    ++length;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t code = unicode[k] != 0 ? unicode[k] : static_cast<std::uint8_t>(cells[k]);
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | (code >> 6));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xE0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }
  // The count covers every byte of the line, including those that did not fit in `room`.
  return length;
}

}  // namespace imgdir::platform
