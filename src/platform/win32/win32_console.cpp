// The console port on the Windows console.
//
// Every call goes to the console as it is: the port never changes the console's input or
// output mode, and the results of the screen calls are not examined, so that with
// standard output redirected they simply fail and nothing shows. The output code page
// is switched to the process's ANSI code page for each screen write and each line edit
// and put back afterwards; should Ctrl-C or Ctrl-Break end the process in between, a
// control handler puts it back first.
#include "platform/win32/win32_console.hpp"

#include <windows.h>

#include <cstdint>

#include "platform/win32/win32_names.hpp"

namespace imgdir::platform::win32 {

namespace {

COORD ToCoord(CellPos at) {
  return COORD{static_cast<SHORT>(at.column), static_cast<SHORT>(at.row)};
}

std::uint32_t FromShort(SHORT value) {
  return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// The character of a key in the ANSI code page, as the rest of the tool's text is;
// 0 when the key gives none or one that the code page has no single byte for.
char AnsiCharacter(WCHAR wide) {
  if (wide < 0x80) return static_cast<char>(wide);
  char bytes[4];
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes,
                                    nullptr, &used_default);
  return n == 1 && used_default == FALSE ? bytes[0] : '\0';
}

KeyEvent FromRecord(const KEY_EVENT_RECORD& record) {
  KeyEvent event;
  event.down = record.bKeyDown != FALSE;
  event.virtual_key = record.wVirtualKeyCode;
  event.scan_code = record.wVirtualScanCode;
  event.character = AnsiCharacter(record.uChar.UnicodeChar);
  event.outside_code_page = record.uChar.UnicodeChar != 0 && event.character == '\0';
  // Kept as the console gives it: files are opened by their UTF-16 names.
  if (event.outside_code_page) event.unicode = record.uChar.UnicodeChar;
  event.control_state = record.dwControlKeyState;
  // Wine's console on a Unix terminal delivers a lone Esc key without its character;
  // on Windows it always comes with 27.
  constexpr DWORD kCtrlOrAlt =
      LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
  if (event.virtual_key == VK_ESCAPE && event.character == '\0' &&
      (record.dwControlKeyState & kCtrlOrAlt) == 0) {
    event.character = '\x1b';
  }
  return event;
}

// --- the output code page ------------------------------------------------------------

// The console's own output code page while the ANSI one is switched in; 0 otherwise.
// Guarded, because the control handler runs on a thread of its own.
SRWLOCK g_code_page_lock = SRWLOCK_INIT;
UINT g_saved_code_page = 0;
bool g_ending = false;  // a control event is ending the process: switch nothing any more

void SwitchCodePage() {
  AcquireSRWLockExclusive(&g_code_page_lock);
  if (!g_ending && g_saved_code_page == 0) {
    const UINT own = GetConsoleOutputCP();
    const UINT ansi = GetACP();
    if (own != 0 && own != ansi && SetConsoleOutputCP(ansi) != FALSE) g_saved_code_page = own;
  }
  ReleaseSRWLockExclusive(&g_code_page_lock);
}

void RestoreCodePage() {
  AcquireSRWLockExclusive(&g_code_page_lock);
  if (g_saved_code_page != 0) SetConsoleOutputCP(g_saved_code_page);
  g_saved_code_page = 0;
  ReleaseSRWLockExclusive(&g_code_page_lock);
}

// Puts the code page back and lets the next handler (in the end the system's, which
// ends the process) deal with the event.
BOOL WINAPI OnControlEvent(DWORD /*event*/) {
  AcquireSRWLockExclusive(&g_code_page_lock);
  g_ending = true;
  ReleaseSRWLockExclusive(&g_code_page_lock);
  RestoreCodePage();
  return FALSE;
}

class WindowsConsolePort final : public ConsolePort {
 public:
  WindowsConsolePort(HANDLE in, HANDLE out) : in_(in), out_(out) {}

  void BeginWrite() override { SwitchCodePage(); }
  void EndWrite() override { RestoreCodePage(); }

  void BeginEdit() override { SwitchCodePage(); }

  void EndEdit() override { RestoreCodePage(); }

  bool ReadScreenInfo(ScreenInfo& info) override {
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (GetConsoleScreenBufferInfo(out_, &buffer) == FALSE) return false;
    if (width_ < 0) width_ = buffer.dwSize.X;
    info.window = CellRect{FromShort(buffer.srWindow.Left), FromShort(buffer.srWindow.Top),
                           FromShort(buffer.srWindow.Right), FromShort(buffer.srWindow.Bottom)};
    // A wider window is given no wider than the narrowest one the line has been laid
    // out by: a widened buffer leaves each row the tool wrote as it was (a console that
    // reflows keeps such a row as a line of its own), so the echo goes on wrapping
    // where those rows wrap, and stepping back over the line finds its characters.
    const std::uint32_t columns = info.window.right - info.window.left + 1;
    if (columns_ != 0 && columns > columns_) {
      info.window.right = info.window.left + columns_ - 1;
    } else {
      columns_ = columns;
    }
    info.cursor =
        CellPos{FromShort(buffer.dwCursorPosition.X), FromShort(buffer.dwCursorPosition.Y)};
    info.attribute = buffer.wAttributes;
    return true;
  }

  void WriteCell(CellPos at, char character, std::uint16_t attribute) override {
    DWORD written = 0;
    WriteConsoleOutputCharacterA(out_, &character, 1, ToCoord(at), &written);
    const WORD attr = attribute;
    WriteConsoleOutputAttribute(out_, &attr, 1, ToCoord(at), &written);
  }

  void PlaceCursor(CellPos at) override { SetConsoleCursorPosition(out_, ToCoord(at)); }

  void ScrollUp(CellRect rect, std::uint16_t attribute) override {
    const COORD top_left = ToCoord({rect.left, rect.top});
    if (rect.bottom <= rect.top) {
      // A single row has nothing to move up; it is only blanked. (Moving it onto the
      // row above, or above the buffer's first row, is refused by some consoles.)
      const DWORD width = rect.right - rect.left + 1;
      DWORD done = 0;
      FillConsoleOutputCharacterA(out_, ' ', width, top_left, &done);
      FillConsoleOutputAttribute(out_, attribute, width, top_left, &done);
      return;
    }
    // The rows below the top one move onto it, clipped to the rectangle: the top row
    // is lost, and the bottom row, left behind, is filled.
    const SMALL_RECT area{static_cast<SHORT>(rect.left), static_cast<SHORT>(rect.top),
                          static_cast<SHORT>(rect.right), static_cast<SHORT>(rect.bottom)};
    const SMALL_RECT below{area.Left, static_cast<SHORT>(area.Top + 1), area.Right, area.Bottom};
    CHAR_INFO fill{};
    fill.Char.AsciiChar = ' ';
    fill.Attributes = attribute;
    ScrollConsoleScreenBufferA(out_, &below, &area, top_left, &fill);
  }

  std::size_t NameText(const char* cells, const char32_t* unicode, std::size_t count, char* out,
                       std::size_t room) override {
    return TypedLineInUtf8(cells, unicode, count, out, room);
  }

  // The screen buffer's width changes under the tool when the user resizes a window
  // that wraps its text on resize (the console reflows the buffer, and the cursor
  // moves with its character), in Windows Terminal, or by another program's call: the
  // driver then reads the window and the cursor again, and the echo goes on where the
  // cursor now is. One question of the console for each key: a buffer size event
  // reaches the input only in window-aware mode, which the port leaves as it is.
  // The console has moved the text itself by the time a key comes, so the change is
  // taken as the cursor moved elsewhere: the window and the cursor are read again.
  Moved CursorMoved(bool /*finishing*/) override {
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (width_ < 0 || GetConsoleScreenBufferInfo(out_, &buffer) == FALSE) return Moved::No;
    if (buffer.dwSize.X == width_) return Moved::No;
    width_ = buffer.dwSize.X;
    return Moved::Elsewhere;
  }

  bool NextKey(KeyEvent& event) override {
    for (;;) {
      // The key wait blocks: the input buffer's handle is signalled while the buffer
      // holds an event, so the process takes no processor time (and lets it sleep)
      // until one comes. Ctrl-C and the console's closing come to the control handler
      // on a thread of their own, whatever this one is doing.
      if (WaitForSingleObject(in_, INFINITE) != WAIT_OBJECT_0) return false;
      DWORD waiting = 0;
      // An input buffer that cannot be waited on or asked has gone with its console.
      if (GetNumberOfConsoleInputEvents(in_, &waiting) == FALSE) return false;
      if (waiting == 0) continue;
      INPUT_RECORD record;
      DWORD taken = 0;
      if (ReadConsoleInputW(in_, &record, 1, &taken) == FALSE) return false;
      // Focus, mouse, menu and buffer-size events are no keys.
      if (taken == 0 || record.EventType != KEY_EVENT) continue;
      event = FromRecord(record.Event.KeyEvent);
      return true;
    }
  }

 private:
  const HANDLE in_;
  const HANDLE out_;
  // The buffer's width when the driver last took the window; -1 before it has.
  int width_ = -1;
  // The narrowest window width given so far, which the line is laid out by; 0 before
  // the first.
  std::uint32_t columns_ = 0;
};

}  // namespace

ConsolePort* WindowsConsole() {
  // Only a console input buffer gives key events; from a file or a pipe the line is
  // read as a stream.
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD waiting = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE ||
      GetNumberOfConsoleInputEvents(in, &waiting) == FALSE) {
    return nullptr;
  }
  SetActiveWindow(nullptr);  // the result tells nothing that the driver needs
  // Wine's console on a Unix terminal starts reading the terminal (and stops its echo)
  // only once a program reads or peeks its input; counting the events waiting does not
  // start it. A peek takes nothing out of the queue.
  INPUT_RECORD record;
  DWORD seen = 0;
  PeekConsoleInputW(in, &record, 1, &seen);
  SetConsoleCtrlHandler(&OnControlEvent, TRUE);
  // Made at the first call, on the tool's one thread: no guard (-fno-threadsafe-statics).
  static WindowsConsolePort port(in, GetStdHandle(STD_OUTPUT_HANDLE));
  return &port;
}

}  // namespace imgdir::platform::win32
