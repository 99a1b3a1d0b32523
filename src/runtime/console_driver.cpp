#include "runtime/console_driver.hpp"

#include <cstring>

#include "platform/console_port.hpp"
#include "platform/pc_keyboard.hpp"
#include "platform/platform.hpp"
#include "platform/run_path.hpp"
#include "runtime/console_keys.hpp"
#include "runtime/invariant.hpp"

namespace imgdir::runtime {

namespace {

using platform::CellPos;
using platform::CellRect;
using platform::ScreenInfo;

struct Console {
  platform::ConsolePort* port = nullptr;
  bool settled = false;
  CellRect window;             // taken when the console is settled, and after a resize
  std::uint8_t attribute = 0;  // for every cell written and every row blanked
  CellPos at;                  // where the next character goes
  // How many rows above the window's top row the next character goes: the editor has
  // stepped back over a line taller than the window, onto a row that scrolled away.
  // `at` then stands on the top row, in the column the character goes to.
  std::uint32_t rows_above = 0;
  std::uint8_t numeric_code = 0;  // typed so far on the keypad with Alt held
  // The window is being resized: nothing is shown until the cursor is known again.
  bool held = false;
  // Where the line being edited starts within the terminal's line of text (its column
  // when the edit began): a terminal lays that text out again when its width changes.
  std::uint32_t line_offset = 0;
};

Console g_console;

// The cursor read again; after a resize, the window too.
void ReadCursor(bool window = false) {
  ScreenInfo info;
  if (g_console.port->ReadScreenInfo(info)) {
    if (window) g_console.window = info.window;
    g_console.at = info.cursor;
    g_console.rows_above = 0;
  }
}

void ScrollWindow() {
  if (!g_console.held) g_console.port->ScrollUp(g_console.window, g_console.attribute);
}

// One row down; from above the window, a row nearer to it.
void RowDown() {
  Console& c = g_console;
  if (c.rows_above > 0) {
    --c.rows_above;
  } else {
    ++c.at.row;
  }
}

// Puts one byte as the screen write does: a few control bytes move the cursor, every
// other byte fills a cell; the output wraps at the window's right bound and scrolls
// the window when it runs past its bottom. A cell above the window has scrolled away
// and is not written.
void Put(std::uint8_t byte) {
  Console& c = g_console;
  switch (static_cast<Code>(byte)) {
    case Code::Bell:
      break;  // no sound, no movement
    case Code::Backspace:
      if (c.at.column > c.window.left) --c.at.column;
      break;
    case Code::LineFeed:
      RowDown();
      break;
    case Code::Return:
      c.at.column = c.window.left;
      break;
    default:
      if (c.rows_above == 0 && !c.held) {
        c.port->WriteCell(c.at, static_cast<char>(byte), c.attribute);
      }
      ++c.at.column;
      break;
  }
  if (c.at.column > c.window.right) {
    c.at.column = c.window.left;
    RowDown();
  }
  while (c.at.row > c.window.bottom) {
    ScrollWindow();
    --c.at.row;
  }
}

// The editor's step back over one character of its line. Unlike an output backspace it
// crosses to the end of the row above when the line has wrapped, so that the cursor
// stays on the character at the edit position. From the window's top row it goes on
// above the window, where the start of a line taller than the window has scrolled
// to: the cursor then waits on the top row, and the characters put on the way back
// down are not shown again (they are gone from the window, and a terminal keeps them
// in its scroll-back), so that the line's rows in the window stay where they are.
void StepBack() {
  Console& c = g_console;
  if (c.at.column > c.window.left) {
    --c.at.column;
    return;
  }
  c.at.column = c.window.right;
  if (c.rows_above == 0 && c.at.row > c.window.top) {
    --c.at.row;
  } else {
    ++c.rows_above;
  }
}

struct Line {
  char* chars;
  char32_t* unicode;  // for each character, the port's name for it where it gave one
  std::size_t length = 0;
  std::size_t position = 0;  // the edit position
};

// Whether Put shows `byte` in a cell (the others only move the cursor).
bool FillsACell(std::uint8_t byte) {
  switch (static_cast<Code>(byte)) {
    case Code::Bell:
    case Code::Backspace:
    case Code::LineFeed:
    case Code::Return:
      return false;
    default:
      return true;
  }
}

// Erasing has taken the end of the line above the window, every cell of the line that
// the window held blank on the way. So that what is typed next shows, the line moves
// down until its end is on the window's top row, in the same column, and the
// characters before the end on that row are put back.
void BringEndIntoTheWindow(const Line& line) {
  Console& c = g_console;
  c.rows_above = 0;
  std::size_t k = line.position;
  for (std::uint32_t column = c.at.column; column > c.window.left && k > 0;) {
    --column;
    --k;
    const auto byte = static_cast<std::uint8_t>(line.chars[k]);
    if (FillsACell(byte) && !c.held)
      c.port->WriteCell({column, c.at.row}, static_cast<char>(byte), c.attribute);
  }
}

// Erasing works only at the end of the line.
void Erase(Line& line) {
  if (line.position == 0 || line.position != line.length) return;
  IMGDIR_ASSERT(line.length <= kMaxEditedLine);
  StepBack();
  Put(' ');
  StepBack();
  --line.length;
  --line.position;
  if (g_console.rows_above > 0) BringEndIntoTheWindow(line);
}

void MoveRight(Line& line) {
  if (line.position >= line.length) return;
  Put(static_cast<std::uint8_t>(line.chars[line.position]));
  ++line.position;
}

void MoveToEnd(Line& line) {
  while (line.position < line.length) MoveRight(line);
}

void MoveLeft(Line& line) {
  if (line.position == 0) return;
  --line.position;
  StepBack();
}

// The bytes that the line takes as a file name.
std::size_t NameLength(const Line& line, std::size_t length) {
  return g_console.port->NameText(line.chars, line.unicode, length, nullptr, 0);
}

// A typed character overwrites the one at the edit position; the line grows only at
// its end, and not beyond its longest, in characters and as a file name.
void Store(Line& line, std::uint8_t character, char32_t unicode = 0) {
  if (line.position >= kMaxEditedLine) return;
  const char kept_char = line.chars[line.position];
  const char32_t kept_unicode = line.unicode[line.position];
  line.chars[line.position] = static_cast<char>(character);
  line.unicode[line.position] = unicode;
  const std::size_t length = line.position < line.length ? line.length : line.position + 1;
  if (NameLength(line, length) > kMaxEditedLine) {
    line.chars[line.position] = kept_char;
    line.unicode[line.position] = kept_unicode;
    return;
  }
  ++line.position;
  if (line.position > line.length) line.length = line.position;
  IMGDIR_ASSERT(line.position <= line.length && line.length <= kMaxEditedLine);
  Put(character);
}

// Acts on one key; true when it finished the line.
bool Act(Line& line, Key key) {
  if (key.kind == KeyKind::Extended) {
    switch (static_cast<ExtendedKey>(key.code)) {
      case ExtendedKey::Home:
        while (line.position > 0) MoveLeft(line);
        break;
      case ExtendedKey::Left:
        MoveLeft(line);
        break;
      case ExtendedKey::Right:
        MoveRight(line);
        break;
      case ExtendedKey::End:
        MoveToEnd(line);
        break;
      case ExtendedKey::KeypadSlash:
        Store(line, '/');
        break;
      default:
        break;  // every other extended key is ignored
    }
    return false;
  }
  switch (static_cast<Code>(key.code)) {
    case Code::Return:
      return true;
    case Code::Backspace:
    case Code::CtrlS:
      Erase(line);
      break;
    case Code::Escape:
    case Code::CtrlY:
      MoveToEnd(line);
      while (line.length > 0) Erase(line);
      break;
    case Code::CtrlZ:
      break;
    default:
      Store(line, key.code, key.unicode);
      break;
  }
  return false;
}

// What the line showed when the window's size changed: its edit position and length.
struct Shown {
  std::size_t position = 0;
  std::size_t length = 0;
};

// After a resize, the cursor stands at the start of the row that holds the character
// at `shown.position`, the terminal having laid the line out again at the new width.
// The line's start is counted back from there, and the whole line is shown again from
// it, with what it has become since the echo was held back; cells that it no longer
// fills are blanked, and the cursor goes back to the edit position.
void ShowAgain(const Line& line, const Shown& shown) {
  Console& c = g_console;
  c.held = false;
  const std::uint32_t width = c.window.right - c.window.left + 1;
  const std::size_t offset = c.line_offset + shown.position;
  for (std::size_t up = offset / width - c.line_offset / width; up > 0; --up) {
    if (c.rows_above == 0 && c.at.row > c.window.top) {
      --c.at.row;
    } else {
      ++c.rows_above;
    }
  }
  c.at.column = c.window.left + c.line_offset % width;
  for (std::size_t k = 0; k < line.length; ++k) Put(static_cast<std::uint8_t>(line.chars[k]));
  std::size_t end = line.length;
  for (; end < shown.length; ++end) Put(' ');
  for (; end > line.position; --end) StepBack();
}

// Takes what moved the cursor, or the line's text: another program's output, or a
// resize, whose echo is held back until the line can be shown again.
void Follow(platform::ConsolePort::Moved moved, const Line& line, Shown& shown) {
  using Moved = platform::ConsolePort::Moved;
  Console& c = g_console;
  if ((moved == Moved::Resizing || moved == Moved::Resized) && !c.held) {
    c.held = true;
    shown = {line.position, line.length};
  }
  if (moved == Moved::Elsewhere) ReadCursor(true);
  if (moved == Moved::Resized) {
    ReadCursor(true);
    ShowAgain(line, shown);
  }
}

}  // namespace

IMGDIR_RUN_PATH void ResetConsole() {
  g_console = Console{};
}

bool ConsoleAvailable() {
  Console& c = g_console;
  if (!c.settled) {
    c.settled = true;
    c.port = platform::InstalledPlatform().Console();
    if (c.port != nullptr) {
      ScreenInfo info;
      if (c.port->ReadScreenInfo(info)) {
        c.window = info.window;
        c.attribute = static_cast<std::uint8_t>(info.attribute & 0xFFU);
        c.at = info.cursor;
      }
      c.numeric_code = 0;
    }
  }
  return c.port != nullptr;
}

void ScreenWrite(const char* bytes, std::size_t count) {
  if (!ConsoleAvailable()) return;
  platform::ConsolePort& port = *g_console.port;
  port.BeginWrite();
  ReadCursor();
  for (std::size_t k = 0; k < count; ++k) Put(static_cast<std::uint8_t>(bytes[k]));
  port.PlaceCursor(g_console.at);
  port.EndWrite();
}

std::size_t EditLine(char* chars) {
  if (!ConsoleAvailable()) return 0;
  platform::ConsolePort& port = *g_console.port;
  port.BeginEdit();
  ReadCursor();
  char32_t unicode[kMaxEditedLine] = {};
  Line line{chars, unicode};
  Shown shown;
  g_console.line_offset = g_console.at.column - g_console.window.left;
  bool finished = false;
  for (;;) {
    if (!g_console.held) port.PlaceCursor(g_console.at);
    const Key key = TakeKey(port, g_console.numeric_code);
    if (key.kind == KeyKind::Gone) break;
    // Another program wrote while the tool was stopped, or the window was resized (and
    // the terminal may have moved the line's text): the echo goes on where the cursor
    // now is, wrapping at the window's edge as it is now.
    Follow(port.CursorMoved(false), line, shown);
    if (Act(line, key)) {
      finished = true;
      break;
    }
  }
  // A resize whose cursor was never read: the line is shown again now.
  if (g_console.held) {
    port.CursorMoved(true);
    ReadCursor(true);
    ShowAgain(line, shown);
  }
  if (finished) {
    // The line is delivered whole, wherever the edit position stood; so the cursor
    // first goes after its last character, as End takes it, and the next output
    // starts on the row after the whole line, not on a row the line wrapped onto.
    MoveToEnd(line);
    IMGDIR_ASSERT(line.length <= kMaxEditedLine);  // room for CR LF after it
    Put('\r');
    Put('\n');
    // The line goes on as the platform opens files by it; each stored character was
    // refused that would have made it longer than the line's longest.
    char name[kMaxEditedLine];
    line.length = port.NameText(chars, unicode, line.length, name, sizeof name);
    IMGDIR_ASSERT(line.length <= kMaxEditedLine);
    std::memcpy(chars, name, line.length);
    chars[line.length] = '\r';
    chars[line.length + 1] = '\n';
  }
  port.PlaceCursor(g_console.at);
  port.EndEdit();
  return finished ? line.length + 2 : 0;
}

}  // namespace imgdir::runtime
