// A test program for the Windows console port: it prepares the console it runs in,
// queues key events (and other input events) in the console's input buffer, runs a
// command line in the same console, and then writes what the console holds to a report.
//
//   console_session REPORT WORD... -- COMMAND LINE
//
// The command line after " -- " is passed on exactly as written. Queued events wait
// for the command as keys typed ahead would; nothing here depends on timing but the
// wait of `resize=`, which only waits for the command to take every event queued before
// it. Ctrl-C and Ctrl-Break end the command but not this program.
//
// Set-up words (the screen buffer is first blanked in attribute 07, cursor at 0,0):
//   attr=HH        the console's text attribute (SetConsoleTextAttribute), hexadecimal
//   buffer=W,H     the screen buffer's size (a narrower one narrows the window first)
//   window=T[,H]   the window moved to start at buffer row T, and H rows high
//   marks          "mark NN" at the start of every buffer row NN, and "edge NN" just
//                  right of the window where the buffer is wider
//   at=C,R         the cursor at column C of window row R ("last": the window's last)
// Input words:
//   text:STRING    each character as its key, with Shift where the layout needs it
//   enter kpenter kpslash left right home end up down del ins pgup pgdn f1 bs esc tab
//   ctrl:X         Ctrl held, the letter X
//   ctrl+KEY shift+KEY   Ctrl or Shift held, one of the keys above, with the character
//                  that the console gives then (Ctrl+Enter: 10; Shift+Tab: 9)
//   alt:DIGITS     Alt held, the digits on the keypad with Num Lock on, Alt released
//   altcursor:DIGITS  the same with Num Lock off (the keypad's cursor keys)
//   altletter:X    Alt held, the letter X
//   wide:HHHH      a key that gives the UTF-16 character U+HHHH
//   wide:HHHH@KEY  one of the keys above giving U+HHHH, as another layout may
//   repeat:N:C     one key-down of C with a repeat count of N
//   shift caps     the key pressed and released alone
//   focus mouse size menu   an input event that is no key
//   resize=W       while the command runs: once it has taken every event queued so far
//                  (the last one a key's release, so it has acted on that key), the
//                  screen buffer made W columns wide, the window as wide as it and as
//                  high as it was; the events after this word are queued then
//
// The report, one item a line:
//   status N                 the command's exit code
//   codepage BEFORE AFTER ANSI   output code page before and after, and GetACP
//   cursor C R               in buffer coordinates
//   window L T R B
//   left N                   input events still queued afterwards
//   row N TEXT               each buffer row, UTF-8, trailing blanks dropped
//   attr N RUNS              each buffer row's attributes as runs "HHxCOUNT"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HANDLE g_in;
HANDLE g_out;
std::vector<INPUT_RECORD> g_events;

// The input after each `resize=`: the width, and the events queued once it is set.
struct Phase {
  SHORT width;
  std::vector<INPUT_RECORD> events;
};
std::vector<Phase> g_phases;

[[noreturn]] void Fail(const char* what, const char* detail = "") {
  std::fprintf(stderr, "console_session: %s%s\n", what, detail);
  std::exit(2);
}

// Where the next event goes: before the command runs, or after the last `resize=`.
std::vector<INPUT_RECORD>& Events() {
  return g_phases.empty() ? g_events : g_phases.back().events;
}

void Key(bool down, WORD vk, WORD scan, WCHAR ch, DWORD state, WORD repeat = 1) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = down ? TRUE : FALSE;
  key.wRepeatCount = repeat;
  key.wVirtualKeyCode = vk;
  key.wVirtualScanCode = scan;
  key.uChar.UnicodeChar = ch;
  key.dwControlKeyState = state;
  Events().push_back(record);
}

void Press(WORD vk, WORD scan, WCHAR ch, DWORD state) {
  Key(true, vk, scan, ch, state);
  Key(false, vk, scan, ch, state);
}

constexpr WORD kScanShift = 0x2A;
constexpr WORD kScanCtrl = 0x1D;
constexpr WORD kScanAlt = 0x38;

// A character key of the layout in force; Shift around it where the layout needs it.
void TypeCharacter(WCHAR ch, WORD repeat = 1) {
  const SHORT scan_vk = VkKeyScanW(ch);
  const WORD vk = scan_vk == -1 ? 0 : static_cast<WORD>(scan_vk & 0xFF);
  const bool shift = scan_vk != -1 && (scan_vk & 0x100) != 0;
  const WORD scan = vk == 0 ? 0 : static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  const DWORD state = shift ? SHIFT_PRESSED : 0;
  if (shift) Key(true, VK_SHIFT, kScanShift, 0, SHIFT_PRESSED);
  Key(true, vk, scan, ch, state, repeat);
  Key(false, vk, scan, ch, state);
  if (shift) Key(false, VK_SHIFT, kScanShift, 0, 0);
}

// Keypad positions of the digits 0 to 9: scan codes, and the keys they are without
// Num Lock.
constexpr WORD kKeypadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
constexpr WORD kKeypadCursor[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                    VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};

// Alt held while digits are typed on the keypad; the console gives the composed
// character with Alt's release.
void AltKeypad(const char* digits, bool num_lock) {
  const DWORD lock = num_lock ? NUMLOCK_ON : 0;
  Key(true, VK_MENU, kScanAlt, 0, LEFT_ALT_PRESSED | lock);
  unsigned code = 0;
  for (const char* d = digits; *d != '\0'; ++d) {
    const int digit = *d - '0';
    if (digit < 0 || digit > 9) Fail("not a digit in ", digits);
    code = (code * 10 + static_cast<unsigned>(digit)) % 256;
    const WORD vk = num_lock ? static_cast<WORD>(VK_NUMPAD0 + digit) : kKeypadCursor[digit];
    Press(vk, kKeypadScan[digit], 0, LEFT_ALT_PRESSED | lock);
  }
  WCHAR composed = 0;
  const char byte = static_cast<char>(code);
  if (code != 0) MultiByteToWideChar(CP_OEMCP, 0, &byte, 1, &composed, 1);
  Key(false, VK_MENU, kScanAlt, composed, lock);
}

struct NamedKey {
  const char* name;
  WORD vk;
  WORD scan;
  WCHAR ch;
  DWORD state;
};

constexpr NamedKey kNamedKeys[] = {
    {"enter", VK_RETURN, 0x1C, L'\r', 0},
    {"kpenter", VK_RETURN, 0x1C, L'\r', ENHANCED_KEY},
    {"kpslash", VK_DIVIDE, 0x35, L'/', ENHANCED_KEY},
    {"left", VK_LEFT, 0x4B, 0, ENHANCED_KEY},
    {"right", VK_RIGHT, 0x4D, 0, ENHANCED_KEY},
    {"home", VK_HOME, 0x47, 0, ENHANCED_KEY},
    {"end", VK_END, 0x4F, 0, ENHANCED_KEY},
    {"up", VK_UP, 0x48, 0, ENHANCED_KEY},
    {"down", VK_DOWN, 0x50, 0, ENHANCED_KEY},
    {"del", VK_DELETE, 0x53, 0, ENHANCED_KEY},
    {"ins", VK_INSERT, 0x52, 0, ENHANCED_KEY},
    {"pgup", VK_PRIOR, 0x49, 0, ENHANCED_KEY},
    {"pgdn", VK_NEXT, 0x51, 0, ENHANCED_KEY},
    {"f1", VK_F1, 0x3B, 0, 0},
    {"bs", VK_BACK, 0x0E, 8, 0},
    {"esc", VK_ESCAPE, 0x01, 27, 0},
    {"tab", VK_TAB, 0x0F, 9, 0},
    {"shift", VK_SHIFT, kScanShift, 0, SHIFT_PRESSED},
    {"caps", VK_CAPITAL, 0x3A, 0, CAPSLOCK_ON},
};

void Event(WORD type) {
  INPUT_RECORD record{};
  record.EventType = type;
  switch (type) {
    case FOCUS_EVENT:
      record.Event.FocusEvent.bSetFocus = TRUE;
      break;
    case MOUSE_EVENT:
      record.Event.MouseEvent.dwMousePosition = COORD{3, 0};
      record.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
      break;
    case WINDOW_BUFFER_SIZE_EVENT:
      record.Event.WindowBufferSizeEvent.dwSize = COORD{80, 24};
      break;
    case MENU_EVENT:
      record.Event.MenuEvent.dwCommandId = 1;
      break;
    default:
      break;
  }
  Events().push_back(record);
}

bool Prefixed(const char* word, const char* prefix, const char*& rest) {
  const std::size_t n = std::strlen(prefix);
  if (std::strncmp(word, prefix, n) != 0) return false;
  rest = word + n;
  return true;
}

CONSOLE_SCREEN_BUFFER_INFO Info() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(g_out, &info) == FALSE) Fail("standard output is no console");
  return info;
}

void Blank() {
  const CONSOLE_SCREEN_BUFFER_INFO info = Info();
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterA(g_out, ' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(g_out, 0x07, cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(g_out, COORD{0, 0});
}

void SetUp(const char* word) {
  const char* rest = nullptr;
  if (Prefixed(word, "attr=", rest)) {
    SetConsoleTextAttribute(g_out, static_cast<WORD>(std::strtoul(rest, nullptr, 16)));
  } else if (Prefixed(word, "buffer=", rest)) {
    int width = 0;
    int height = 0;
    if (std::sscanf(rest, "%d,%d", &width, &height) != 2) Fail("bad ", word);
    // A window must fit in its buffer: a narrower buffer takes the window's width.
    const CONSOLE_SCREEN_BUFFER_INFO info = Info();
    if (width <= info.srWindow.Right - info.srWindow.Left) {
      const SMALL_RECT window{0, info.srWindow.Top, static_cast<SHORT>(width - 1),
                              info.srWindow.Bottom};
      SetConsoleWindowInfo(g_out, TRUE, &window);
    }
    if (SetConsoleScreenBufferSize(
            g_out, COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)}) == FALSE) {
      Fail("cannot size the buffer: ", word);
    }
    Blank();
  } else if (Prefixed(word, "window=", rest)) {
    const CONSOLE_SCREEN_BUFFER_INFO info = Info();
    int top = 0;
    int height = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (std::sscanf(rest, "%d,%d", &top, &height) < 1) Fail("bad ", word);
    const SMALL_RECT window{info.srWindow.Left, static_cast<SHORT>(top), info.srWindow.Right,
                            static_cast<SHORT>(top + height - 1)};
    if (SetConsoleWindowInfo(g_out, TRUE, &window) == FALSE) Fail("cannot set the window");
  } else if (std::strcmp(word, "marks") == 0) {
    const CONSOLE_SCREEN_BUFFER_INFO info = Info();
    const auto edge = static_cast<SHORT>(info.srWindow.Right + 2);
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
      char mark[16];
      DWORD done = 0;
      int n = std::snprintf(mark, sizeof mark, "mark %02d", row);
      WriteConsoleOutputCharacterA(g_out, mark, static_cast<DWORD>(n), COORD{0, row}, &done);
      if (edge + 8 > info.dwSize.X) continue;
      n = std::snprintf(mark, sizeof mark, "edge %02d", row);
      WriteConsoleOutputCharacterA(g_out, mark, static_cast<DWORD>(n), COORD{edge, row}, &done);
    }
  } else if (Prefixed(word, "at=", rest)) {
    const CONSOLE_SCREEN_BUFFER_INFO info = Info();
    const int column = std::atoi(rest);
    const char* row_text = std::strchr(rest, ',');
    if (row_text == nullptr) Fail("bad ", word);
    ++row_text;
    const int row = std::strcmp(row_text, "last") == 0 ? info.srWindow.Bottom
                                                       : info.srWindow.Top + std::atoi(row_text);
    SetConsoleCursorPosition(g_out, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)});
  } else {
    Fail("unknown word ", word);
  }
}

const NamedKey* Named(const char* name) {
  for (const NamedKey& key : kNamedKeys) {
    if (std::strcmp(name, key.name) == 0) return &key;
  }
  return nullptr;
}

// A named key with Ctrl or Shift held around it.
void PressWith(const NamedKey& key, bool ctrl) {
  const WORD modifier = ctrl ? VK_CONTROL : VK_SHIFT;
  const WORD scan = ctrl ? kScanCtrl : kScanShift;
  const DWORD held = ctrl ? LEFT_CTRL_PRESSED : SHIFT_PRESSED;
  // With Ctrl, Enter gives a line feed; the cursor keys give no character either way.
  const WCHAR ch = ctrl && key.vk == VK_RETURN ? L'\n' : key.ch;
  Key(true, modifier, scan, 0, held);
  Press(key.vk, key.scan, ch, key.state | held);
  Key(false, modifier, scan, 0, 0);
}

void Queue(const char* word) {
  const char* rest = nullptr;
  if (const NamedKey* key = Named(word)) {
    Press(key->vk, key->scan, key->ch, key->state);
    return;
  }
  const NamedKey* with = nullptr;
  if ((Prefixed(word, "ctrl+", rest) || Prefixed(word, "shift+", rest)) &&
      (with = Named(rest)) != nullptr) {
    PressWith(*with, word[0] == 'c');
    return;
  }
  if (Prefixed(word, "wide:", rest) && std::strchr(rest, '@') != nullptr) {
    const NamedKey* key = Named(std::strchr(rest, '@') + 1);
    if (key == nullptr) Fail("no such key in ", word);
    Press(key->vk, key->scan, static_cast<WCHAR>(std::strtoul(rest, nullptr, 16)), key->state);
    return;
  }
  if (Prefixed(word, "text:", rest)) {
    for (const char* c = rest; *c != '\0'; ++c) TypeCharacter(static_cast<WCHAR>(*c));
  } else if (Prefixed(word, "ctrl:", rest)) {
    const WCHAR letter = static_cast<WCHAR>(rest[0] & ~0x20);
    const auto scan = static_cast<WORD>(MapVirtualKeyW(letter, MAPVK_VK_TO_VSC));
    Key(true, VK_CONTROL, kScanCtrl, 0, LEFT_CTRL_PRESSED);
    Press(letter, scan, static_cast<WCHAR>(letter - 'A' + 1), LEFT_CTRL_PRESSED);
    Key(false, VK_CONTROL, kScanCtrl, 0, 0);
  } else if (Prefixed(word, "altcursor:", rest)) {
    AltKeypad(rest, false);
  } else if (Prefixed(word, "alt:", rest)) {
    AltKeypad(rest, true);
  } else if (Prefixed(word, "altletter:", rest)) {
    const WCHAR letter = static_cast<WCHAR>(rest[0]);
    const auto vk = static_cast<WORD>(letter & ~0x20);
    const auto scan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    Key(true, VK_MENU, kScanAlt, 0, LEFT_ALT_PRESSED);
    Press(vk, scan, letter, LEFT_ALT_PRESSED);
    Key(false, VK_MENU, kScanAlt, 0, 0);
  } else if (Prefixed(word, "wide:", rest)) {
    Press(0, 0, static_cast<WCHAR>(std::strtoul(rest, nullptr, 16)), 0);
  } else if (Prefixed(word, "repeat:", rest)) {
    char* after = nullptr;
    const auto count = static_cast<WORD>(std::strtoul(rest, &after, 10));
    if (after == nullptr || *after != ':' || after[1] == '\0') Fail("bad ", word);
    TypeCharacter(static_cast<WCHAR>(after[1]), count);
  } else if (std::strcmp(word, "focus") == 0) {
    Event(FOCUS_EVENT);
  } else if (std::strcmp(word, "mouse") == 0) {
    Event(MOUSE_EVENT);
  } else if (std::strcmp(word, "size") == 0) {
    Event(WINDOW_BUFFER_SIZE_EVENT);
  } else if (std::strcmp(word, "menu") == 0) {
    Event(MENU_EVENT);
  } else if (Prefixed(word, "resize=", rest)) {
    const int width = std::atoi(rest);
    if (width < 1) Fail("bad ", word);
    g_phases.push_back(Phase{static_cast<SHORT>(width), {}});
  } else {
    SetUp(word);
  }
}

void Send(const std::vector<INPUT_RECORD>& events) {
  DWORD written = 0;
  if (!events.empty() && (WriteConsoleInputW(g_in, events.data(), static_cast<DWORD>(events.size()),
                                             &written) == FALSE ||
                          written != events.size())) {
    Fail("cannot queue the input events");
  }
}

// Waits until the command has taken every queued event, or has ended.
void AwaitTaken(HANDLE process) {
  for (int waited = 0; waited < 20000; waited += 10) {
    DWORD left = 0;
    if (GetNumberOfConsoleInputEvents(g_in, &left) == FALSE) Fail("cannot count the input events");
    if (left == 0 || WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
    Sleep(10);
  }
  Fail("the command took no input for 20 s");
}

// The buffer `width` columns wide, as high as it was; the window as wide, and as high as
// it was. A window must fit in its buffer, so a narrower one comes first.
void Resize(SHORT width) {
  const CONSOLE_SCREEN_BUFFER_INFO info = Info();
  SMALL_RECT window{0, info.srWindow.Top, static_cast<SHORT>(width - 1), info.srWindow.Bottom};
  if (width < info.dwSize.X) SetConsoleWindowInfo(g_out, TRUE, &window);
  if (SetConsoleScreenBufferSize(g_out, COORD{width, info.dwSize.Y}) == FALSE) {
    Fail("cannot resize the buffer");
  }
  if (SetConsoleWindowInfo(g_out, TRUE, &window) == FALSE) Fail("cannot set the window");
}

BOOL WINAPI KeepRunning(DWORD /*event*/) {
  return TRUE;  // the command ends; this program goes on to report
}

std::string Utf8(const WCHAR* text, int length) {
  std::string bytes(static_cast<std::size_t>(length) * 4, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(),
                                    static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

void Report(FILE* report, DWORD status, UINT before) {
  const CONSOLE_SCREEN_BUFFER_INFO info = Info();
  DWORD left = 0;
  GetNumberOfConsoleInputEvents(g_in, &left);
  std::fprintf(
      report, "status %lu\ncodepage %u %u %u\ncursor %d %d\nwindow %d %d %d %d\nleft %lu\n",
      static_cast<unsigned long>(status), before, GetConsoleOutputCP(), GetACP(),
      info.dwCursorPosition.X, info.dwCursorPosition.Y, info.srWindow.Left, info.srWindow.Top,
      info.srWindow.Right, info.srWindow.Bottom, static_cast<unsigned long>(left));
  const SHORT width = info.dwSize.X;
  std::vector<WCHAR> text(static_cast<std::size_t>(width));
  std::vector<WORD> attributes(static_cast<std::size_t>(width));
  for (SHORT row = 0; row < info.dwSize.Y; ++row) {
    DWORD done = 0;
    ReadConsoleOutputCharacterW(g_out, text.data(), static_cast<DWORD>(width), COORD{0, row},
                                &done);
    int length = static_cast<int>(done);
    while (length > 0 && text[static_cast<std::size_t>(length) - 1] == L' ') --length;
    std::fprintf(report, length > 0 ? "row %d %s\n" : "row %d\n", row,
                 Utf8(text.data(), length).c_str());
    ReadConsoleOutputAttribute(g_out, attributes.data(), static_cast<DWORD>(width), COORD{0, row},
                               &done);
    std::fprintf(report, "attr %d", row);
    for (DWORD k = 0; k < done;) {
      DWORD run = 1;
      while (k + run < done && attributes[k + run] == attributes[k]) ++run;
      std::fprintf(report, " %02Xx%lu", attributes[k], static_cast<unsigned long>(run));
      k += run;
    }
    std::fprintf(report, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* line = std::strstr(GetCommandLineA(), " -- ");
  if (argc < 3 || line == nullptr) Fail("usage: console_session REPORT WORD... -- COMMAND LINE");
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  g_out = GetStdHandle(STD_OUTPUT_HANDLE);
  Blank();
  for (int k = 2; k < argc && std::strcmp(argv[k], "--") != 0; ++k) Queue(argv[k]);
  Send(g_events);
  SetConsoleCtrlHandler(&KeepRunning, TRUE);

  const UINT before = GetConsoleOutputCP();
  std::string command = line + 4;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Wine's process start failed once, on two cores loaded far beyond them, before the
  // tool ran at all: a start is tried again, twice, with its error shown; the tool's own
  // run is never repeated.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) != FALSE) {
      break;
    }
    char error[64];
    std::snprintf(error, sizeof error, " (error %lu)", static_cast<unsigned long>(GetLastError()));
    if (attempt == 3) Fail("cannot run ", (command + error).c_str());
    std::fprintf(stderr, "console_session: cannot run %s%s; once more\n", command.c_str(), error);
    Sleep(1000);
  }
  for (const Phase& phase : g_phases) {
    AwaitTaken(process.hProcess);
    Resize(phase.width);
    Send(phase.events);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // Written whole under another name first: whoever waits for the report never reads
  // half of it.
  const std::string partial = std::string(argv[1]) + ".partial";
  FILE* report = std::fopen(partial.c_str(), "wb");
  if (report == nullptr) Fail("cannot write ", partial.c_str());
  Report(report, status, before);
  if (std::fclose(report) != 0 ||
      MoveFileExA(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) == FALSE) {
    Fail("cannot write ", argv[1]);
  }
  return 0;
}
