// The console driver's screen write and line editor over arbitrary key events, on the
// in-memory console with a window somewhere inside a larger screen buffer.
//
// Input: 13 bytes of setting (missing ones read as 0): the buffer's width and height,
// the window's bounds inside it, the cursor's start inside the window, the attribute
// in force (two bytes), a console call to fail and which of its calls (the kind, by
// its place among the port's calls, when it is below 9 modulo 32; otherwise none),
// and the length of a prompt (0 to 23), which follows; then key events of 8 bytes each: bit 0 of
// the first byte a release, bit 1 a character outside the code page, the virtual key and the scan
// code (two bytes each, low byte first), the character, the control-key state (two bytes).
//
// The prompt is written and a line edited, again and again, until the script runs out.
// Checked at every key wait, through a hook of the in-memory console:
// - the cursor is inside the window, and no cell outside the window has changed;
// - the editor has finished no line that the model of the editor has not;
// - while the line holds no byte that moves the cursor its own way (7, 10), the cursor
//   stands on the cell of the model's edit position (on the window's top row, in that
//   cell's column, when the cell has scrolled out of the window), the line's cells that
//   the window still holds show the model's line, and those that erasing emptied are
//   blank. Erasing that takes the end of the line above the window moves the line down
//   by whole rows, until its end is on the window's top row.
// The model knows nothing of the screen: a line of at most 254 characters and an edit
// position, the keys as they arrive (modifier and lock keys, Alt with the keypad
// digits, characters outside the code page, Shift+Tab, character or extended key, Ctrl
// with the cursor keys) and what each does (overtype, erase at the end only, clear,
// Home, Left, Right, End, the keypad slash and Enter). Each finished line
// must be the model's with CR LF, put into a block of just the room the driver asks
// for, so that a write past it is caught; after it the cursor stands at the start of
// the row after the line's last character, wherever the edit position stood. Each prompt must leave
// the window as the output rules give it (bell, backspace, line feed, carriage return, wrap,
// scroll).
//
// With a console call failing, what the screen shows is no longer checked, save that
// the cursor stays inside the window and nothing outside it changes (unless the very
// first look at the console failed, which leaves the driver no window to keep to);
// every finished line must still be the model's, and a line ends early only when the
// console has gone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "line_editor_model.hpp"
#include "platform/console_port.hpp"
#include "platform/fake/fake_console.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/console_driver.hpp"

namespace imgdir::fuzz {
namespace {

using platform::CellPos;
using platform::CellRect;
using platform::FakeConsole;
using platform::KeyEvent;

constexpr std::size_t kSettings = 13;
constexpr std::size_t kEventBytes = 8;

// --- the screen ------------------------------------------------------------------------

struct Screen {
  FakeConsole& console;
  CellRect window;
  std::uint16_t attribute;                // as the driver writes it: the low byte of the console's
  std::vector<FakeConsole::Cell> before;  // the whole buffer as it was at the start
  bool shown_checked = true;              // what the window shows is checked
  bool window_checked = true;             // the cursor stays in it, nothing outside it changes

  [[nodiscard]] std::uint32_t Width() const { return window.right - window.left + 1; }

  [[nodiscard]] bool Inside(CellPos at) const {
    return at.column >= window.left && at.column <= window.right && at.row >= window.top &&
           at.row <= window.bottom;
  }

  void CheckOutsideAndCursor() const {
    if (!window_checked) return;
    FUZZ_CHECK(Inside(console.cursor));
    for (std::uint32_t row = 0; row < console.height; ++row) {
      for (std::uint32_t column = 0; column < console.width; ++column) {
        if (Inside({column, row})) continue;
        FUZZ_CHECK(console.cells[row * console.width + column] ==
                   before[row * console.width + column]);
      }
    }
  }

  // The cell `offset` cells on from the window's top left corner, row by row; a
  // negative offset is a cell of a row above the window, which has scrolled away.
  // (A line never reaches below the window.)
  [[nodiscard]] bool InWindow(std::int64_t offset) const {
    const std::int64_t rows = window.bottom - window.top + 1;
    return offset >= 0 && offset < rows * Width();
  }
  [[nodiscard]] CellPos CellAt(std::int64_t offset) const {
    const auto width = static_cast<std::int64_t>(Width());
    const std::int64_t column = ((offset % width) + width) % width;
    const std::int64_t row = (offset - column) / width;
    return {window.left + static_cast<std::uint32_t>(column),
            static_cast<std::uint32_t>(static_cast<std::int64_t>(window.top) + row)};
  }
  // Where the cursor stands for the cell at `offset`: on it, or on the window's top row
  // in its column when it has scrolled away.
  [[nodiscard]] CellPos CursorFor(std::int64_t offset) const {
    const CellPos at = CellAt(offset);
    return InWindow(offset) ? at : CellPos{at.column, window.top};
  }
  [[nodiscard]] std::int64_t OffsetOf(CellPos at) const {
    return static_cast<std::int64_t>(at.row - window.top) * Width() + (at.column - window.left);
  }
};

// The window after `bytes` are written from the cursor, by the output rules.
void CheckPrompt(Screen& screen, const std::string& bytes) {
  FakeConsole& console = screen.console;
  std::vector<FakeConsole::Cell> cells = console.cells;
  CellPos at = console.cursor;
  const CellRect w = screen.window;
  auto cell = [&](std::uint32_t column, std::uint32_t row) -> FakeConsole::Cell& {
    return cells[row * console.width + column];
  };
  int scrolls = 0;
  for (const char c : bytes) {
    switch (static_cast<std::uint8_t>(c)) {
      case typed::kBell:
        break;
      case typed::kBackspace:
        if (at.column > w.left) --at.column;
        break;
      case typed::kLineFeed:
        ++at.row;
        break;
      case typed::kReturn:
        at.column = w.left;
        break;
      default:
        cell(at.column, at.row) = {c, screen.attribute};
        ++at.column;
        break;
    }
    if (at.column > w.right) {
      at.column = w.left;
      ++at.row;
    }
    while (at.row > w.bottom) {
      for (std::uint32_t row = w.top; row < w.bottom; ++row) {
        for (std::uint32_t column = w.left; column <= w.right; ++column) {
          cell(column, row) = cell(column, row + 1);
        }
      }
      for (std::uint32_t column = w.left; column <= w.right; ++column) {
        cell(column, w.bottom) = {' ', screen.attribute};
      }
      ++scrolls;
      --at.row;
    }
  }
  const int scrolls_before = console.scrolls;
  runtime::ScreenWrite(bytes.data(), bytes.size());
  if (!screen.shown_checked) return;
  FUZZ_CHECK(console.cells == cells);
  FUZZ_CHECK(console.cursor == at);
  FUZZ_CHECK(console.scrolls - scrolls_before == scrolls);
  FUZZ_CHECK(!console.in_write);
}

// One line edit, watched at every key wait.
struct Edit {
  Edit(Screen& screen_, EditorModel& model_, const std::vector<KeyEvent>& script_)
      : screen(screen_), model(model_), script(script_) {}

  Screen& screen;
  EditorModel& model;
  const std::vector<KeyEvent>& script;
  std::size_t fed = 0;  // events of the script the model has been given
  int edits_seen = 0;

  // Where the line began, and how many scrolls there had been then.
  CellPos start;
  int scrolls_at_start = 0;
  // Cells the line has been moved down by, to keep its end in the window when erasing
  // took it above the window's top.
  std::int64_t moved_down = 0;
  // How many scrolls there had been at the last key wait.
  int scrolls_at_last_wait = 0;

  void Feed() {
    const std::size_t delivered = script.size() - screen.console.keys.size();
    while (fed < delivered) model.Feed(script[fed++]);
  }

  // Where the line's first character is after `scrolls` scrolls in all (above the
  // window when negative); false when the cursor no longer follows the line's
  // characters.
  bool LineStart(std::int64_t& offset, int scrolls) const {
    if (model.cursor_moved) return false;
    const std::int64_t scrolled = scrolls - scrolls_at_start;
    offset = screen.OffsetOf(start) - scrolled * screen.Width() + moved_down;
    return true;
  }

  void AtKeyWait() {
    FakeConsole& console = screen.console;
    Feed();
    FUZZ_CHECK(model.finished.empty());
    if (console.Calls(platform::ConsoleCall::BeginEdit) != edits_seen) {
      // The first wait of a new line: nothing typed yet.
      edits_seen = console.Calls(platform::ConsoleCall::BeginEdit);
      FUZZ_CHECK(model.line.empty() && model.position == 0);
      start = console.cursor;
      moved_down = 0;
      scrolls_at_start = console.scrolls;
    }
    screen.CheckOutsideAndCursor();
    scrolls_at_last_wait = console.scrolls;
    std::int64_t first = 0;
    if (!screen.shown_checked || !LineStart(first, console.scrolls)) return;
    // Erasing took the end of the line above the window: the line moves down whole rows
    // until its end is on the top row.
    const std::int64_t end = first + static_cast<std::int64_t>(model.line.size());
    if (model.position == model.line.size() && end < 0) {
      const std::int64_t width = screen.Width();
      moved_down += (-end + width - 1) / width * width;
      LineStart(first, console.scrolls);
    }
    FUZZ_CHECK(console.cursor ==
               screen.CursorFor(first + static_cast<std::int64_t>(model.position)));
    for (std::size_t k = 0; k < model.longest; ++k) {
      const std::int64_t offset = first + static_cast<std::int64_t>(k);
      if (!screen.InWindow(offset)) continue;
      const CellPos at = screen.CellAt(offset);
      const FakeConsole::Cell& shown = console.cells[at.row * console.width + at.column];
      const char expected = k < model.line.size() ? model.line[k] : ' ';
      FUZZ_CHECK(shown == (FakeConsole::Cell{expected, screen.attribute}));
    }
  }

  // Runs the editor once; false when the script has run out.
  bool Run() {
    FakeConsole& console = screen.console;
    const std::unique_ptr<char[]> block(new char[runtime::kMaxEditedLine + 2]);
    const std::size_t n = runtime::EditLine(block.get());
    FUZZ_CHECK(console.Calls(platform::ConsoleCall::BeginEdit) ==
               console.Calls(platform::ConsoleCall::EndEdit));
    screen.CheckOutsideAndCursor();
    if (n == 0) {
      FUZZ_CHECK(console.keys.empty() || console.gone);
      FUZZ_CHECK(console.waits_without_key == 1);
      return false;
    }
    std::int64_t first = 0;
    if (screen.shown_checked && LineStart(first, scrolls_at_last_wait)) {
      // The line ends with CR LF put after its last character, wherever the edit
      // position stood at the last key wait; on the window's top row when the row
      // after that character is above the window still.
      const std::int64_t end = first + static_cast<std::int64_t>(model.line.size());
      const CellPos end_at = screen.CellAt(end);
      const bool last_row = screen.InWindow(end) && end_at.row == screen.window.bottom;
      const std::int64_t next = end - (end_at.column - screen.window.left) + screen.Width();
      FUZZ_CHECK(console.cursor ==
                 (last_row ? CellPos{screen.window.left, end_at.row} : screen.CursorFor(next)));
      FUZZ_CHECK(console.scrolls == scrolls_at_last_wait + (last_row ? 1 : 0));
    } else if (screen.shown_checked) {
      FUZZ_CHECK(console.cursor.column == screen.window.left);
    }
    // The model has the line finished by the last event delivered, and only then.
    const std::size_t delivered = script.size() - console.keys.size();
    FUZZ_CHECK(delivered > fed);
    while (fed < delivered - 1) model.Feed(script[fed++]);
    FUZZ_CHECK(model.finished.empty());
    model.Feed(script[fed++]);
    FUZZ_CHECK(model.finished.size() == 1);
    const std::string& line = model.finished.front();
    FUZZ_CHECK(line.size() <= kLongest);
    FUZZ_CHECK(n == line.size() + 2);
    FUZZ_CHECK(std::memcmp(block.get(), line.data(), line.size()) == 0);
    FUZZ_CHECK(block[line.size()] == '\r' && block[line.size() + 1] == '\n');
    model.finished.clear();
    return true;
  }
};

std::uint8_t At(const std::uint8_t* data, std::size_t size, std::size_t k) {
  return k < size ? data[k] : 0;
}

}  // namespace
}  // namespace imgdir::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace imgdir;
  using namespace imgdir::fuzz;
  auto setting = [&](std::size_t k) { return At(data, size, k); };
  const std::uint32_t width = 1 + setting(0) % 40U;
  const std::uint32_t height = 1 + setting(1) % 20U;
  CellRect window;
  window.left = setting(2) % width;
  window.right = window.left + setting(3) % (width - window.left);
  window.top = setting(4) % height;
  window.bottom = window.top + setting(5) % (height - window.top);
  const CellPos cursor{window.left + setting(6) % (window.right - window.left + 1),
                       window.top + setting(7) % (window.bottom - window.top + 1)};
  const auto attribute = static_cast<std::uint16_t>(setting(8) | setting(9) << 8);
  const std::uint8_t failing_kind = setting(10) % 32U;
  const int failing_nth = 1 + setting(11) % 64;
  const std::size_t prompt_length = setting(12) % 24U;
  std::size_t at = std::min(size, kSettings);
  const std::size_t prompt_end = std::min(size, at + prompt_length);
  const std::string prompt(reinterpret_cast<const char*>(data) + at, prompt_end - at);
  at = prompt_end;

  std::vector<KeyEvent> script;
  for (; at + kEventBytes <= size; at += kEventBytes) {
    const std::uint8_t* e = data + at;
    KeyEvent event;
    event.down = (e[0] & 1U) == 0;
    event.outside_code_page = (e[0] & 2U) != 0;
    event.virtual_key = static_cast<std::uint16_t>(e[1] | e[2] << 8);
    event.scan_code = static_cast<std::uint16_t>(e[3] | e[4] << 8);
    event.character = static_cast<char>(e[5]);
    event.control_state = static_cast<std::uint32_t>(e[6] | e[7] << 8);
    script.push_back(event);
  }

  // Every cell of the buffer starts out different from a blank and from its neighbours.
  platform::FakeConsole console(width, height, window, attribute);
  for (std::size_t k = 0; k < console.cells.size(); ++k) {
    console.cells[k] = {static_cast<char>('A' + k % 26), static_cast<std::uint16_t>(0x70 + k % 3)};
  }
  console.cursor = cursor;
  console.keys.assign(script.begin(), script.end());
  platform::FakePlatform fake;
  fake.console = &console;
  platform::Install(fake);
  runtime::ResetConsole();

  Screen screen{console, window, static_cast<std::uint16_t>(attribute & 0xFFU), console.cells};
  if (failing_kind < platform::kConsoleCallKinds) {
    const auto call = static_cast<platform::ConsoleCall>(failing_kind);
    console.FailCall(call, failing_nth);
    screen.shown_checked = false;
    screen.window_checked = !(call == platform::ConsoleCall::ReadScreenInfo && failing_nth == 1);
  }
  EditorModel model;
  Edit edit(screen, model, script);
  console.on_key_wait = [&edit] { edit.AtKeyWait(); };
  do {
    CheckPrompt(screen, prompt);
    screen.CheckOutsideAndCursor();
  } while (edit.Run());
  FUZZ_CHECK(console.Calls(platform::ConsoleCall::BeginWrite) ==
             console.Calls(platform::ConsoleCall::EndWrite));
  return 0;
}
