// An in-memory console for tests: a screen buffer of cells with a window and a cursor,
// and a script of key events that is played to the driver one event at a time. Any of
// its calls can be made to fail, and a test can look at the console at every key wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_port.hpp"

namespace imgdir::platform {

// Key events as a PC keyboard with the US layout gives them.
namespace fakekeys {
// A character key; control characters come as Ctrl with a letter.
std::vector<KeyEvent> Type(std::string_view text);
// A key without a character (cursor keys, function keys...): vk, scan code, state.
KeyEvent Extended(std::uint16_t virtual_key, std::uint16_t scan_code,
                  std::uint32_t control_state = keystate::kEnhanced);
KeyEvent Home();
KeyEvent Left();
KeyEvent Right();
KeyEvent End();
KeyEvent Enter();
KeyEvent KeypadEnter();
KeyEvent KeypadSlash();
KeyEvent Backspace();
KeyEvent Escape();
// The key with Ctrl held (the left one unless told).
KeyEvent WithCtrl(KeyEvent key, std::uint32_t ctrl = keystate::kLeftCtrl);
// The key as it comes when it gives a character that the code page has no byte for;
// with `unicode`, as a port that names files by that character gives it.
KeyEvent OutsideCodePage(KeyEvent key, char32_t unicode = 0);
// Alt pressed, the keypad keys at the positions of `digits` with Alt held, Alt released.
std::vector<KeyEvent> AltKeypad(std::string_view digits);
}  // namespace fakekeys

// The calls of the console port, for counting and for injected failures.
enum class ConsoleCall : std::uint8_t {
  BeginWrite,
  EndWrite,
  BeginEdit,
  EndEdit,
  ReadScreenInfo,
  WriteCell,
  PlaceCursor,
  ScrollUp,
  NextKey,
};
inline constexpr std::size_t kConsoleCallKinds = 9;

class FakeConsole final : public ConsolePort {
 public:
  struct Cell {
    char character = ' ';
    std::uint16_t attribute = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  // A screen buffer of `width` × `height` cells, every cell a blank in `attribute`,
  // with `window` visible and the cursor at its top left.
  FakeConsole(std::uint32_t width, std::uint32_t height, CellRect window,
              std::uint16_t attribute = 0x07);

  // --- the console's state ------------------------------------------------------------
  std::uint32_t width;
  std::uint32_t height;
  CellRect window;
  CellPos cursor;
  std::uint16_t attribute;
  std::vector<Cell> cells;    // row by row
  std::deque<KeyEvent> keys;  // still to be played

  void Press(const KeyEvent& event) { keys.push_back(event); }
  void Press(const std::vector<KeyEvent>& events) {
    keys.insert(keys.end(), events.begin(), events.end());
  }

  Cell& At(std::uint32_t column, std::uint32_t row) { return cells[row * width + column]; }
  // The characters of one row of the screen buffer, all of its columns.
  [[nodiscard]] std::string Row(std::uint32_t row) const;
  // Puts `text` into the cells of `row` from `column` on.
  void Fill(std::uint32_t row, std::uint32_t column, std::string_view text);

  // --- what happened ------------------------------------------------------------------
  int calls = 0;   // every call of the port
  int writes = 0;  // screen writes begun
  int edits = 0;   // line edits begun
  bool in_write = false;
  bool in_edit = false;
  int waits_without_key = 0;           // key waits that gave no key: script out, or gone
  std::vector<CellPos> cursor_at_key;  // where the cursor stood at each key wait
  int scrolls = 0;
  [[nodiscard]] int Calls(ConsoleCall call) const {
    return calls_of_[static_cast<std::size_t>(call)];
  }

  // Called at every key wait, before the key is taken from the script: the driver has
  // acted on every key before it and placed the cursor.
  std::function<void()> on_key_wait;

  // --- injected failures ----------------------------------------------------------------
  // The nth call of `call` (1-based) fails: it changes nothing, ReadScreenInfo gives
  // false, and a failed NextKey is a console that has gone, so every later one fails too.
  void FailCall(ConsoleCall call, int nth) { failures_.push_back({call, nth}); }
  bool gone = false;

  // A port that opens files by their Unicode names, as the Windows console's does: a
  // finished line is handed on in UTF-8, its cells taken as Latin-1.
  bool names_in_utf8 = false;

  // --- ConsolePort ----------------------------------------------------------------------
  void BeginWrite() override;
  void EndWrite() override;
  void BeginEdit() override;
  void EndEdit() override;
  bool ReadScreenInfo(ScreenInfo& info) override;
  void WriteCell(CellPos at, char character, std::uint16_t attribute) override;
  void PlaceCursor(CellPos at) override;
  void ScrollUp(CellRect rect, std::uint16_t attribute) override;
  bool NextKey(KeyEvent& event) override;
  std::size_t NameText(const char* cells, const char32_t* unicode, std::size_t count, char* out,
                       std::size_t room) override;

 private:
  struct InjectedFailure {
    ConsoleCall call;
    int nth;
  };
  // Counts the call; true when it is to fail.
  bool Fails(ConsoleCall call);

  std::array<int, kConsoleCallKinds> calls_of_{};
  std::vector<InjectedFailure> failures_;
};

}  // namespace imgdir::platform
