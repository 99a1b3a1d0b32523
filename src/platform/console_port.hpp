// The console as the console driver sees it: a screen buffer of character cells with a
// visible window and a cursor, and a stream of raw key events.
//
// The vocabulary is the Windows console's (0-based cell coordinates, virtual keys,
// scan codes, control-key state bits), so that the Windows console maps straight onto
// it; a terminal port translates to and from its own control sequences. Nothing here
// interprets text: the driver decides what each byte does and where it goes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imgdir::platform {

// A cell of the screen buffer, 0-based.
struct CellPos {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellPos&, const CellPos&) = default;
};

// A rectangle of cells, all four bounds inclusive.
struct CellRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t right = 0;
  std::uint32_t bottom = 0;
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

struct ScreenInfo {
  CellRect window;              // the part of the screen buffer that is visible
  CellPos cursor;               // where the console's cursor stands
  std::uint16_t attribute = 0;  // the text attribute (colour bits) in force
};

// Control-key state bits of a key event (the Windows values).
namespace keystate {
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kNumLock = 0x0020;
inline constexpr std::uint32_t kScrollLock = 0x0040;
inline constexpr std::uint32_t kCapsLock = 0x0080;
inline constexpr std::uint32_t kEnhanced = 0x0100;  // a grey key of the enhanced keyboard
}  // namespace keystate

// Virtual key codes (the Windows values) that ports and the driver name.
namespace vk {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kClear = 0x0C;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kShift = 0x10;
inline constexpr std::uint16_t kControl = 0x11;
inline constexpr std::uint16_t kMenu = 0x12;  // Alt
inline constexpr std::uint16_t kPause = 0x13;
inline constexpr std::uint16_t kCapital = 0x14;  // Caps Lock
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kSpace = 0x20;
inline constexpr std::uint16_t kPrior = 0x21;  // Page Up
inline constexpr std::uint16_t kNext = 0x22;   // Page Down
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kSnapshot = 0x2C;  // Print Screen
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kLeftWin = 0x5B;
inline constexpr std::uint16_t kRightWin = 0x5C;
inline constexpr std::uint16_t kApps = 0x5D;  // the menu key
inline constexpr std::uint16_t kNumpad0 = 0x60;
inline constexpr std::uint16_t kMultiply = 0x6A;
inline constexpr std::uint16_t kAdd = 0x6B;
inline constexpr std::uint16_t kSeparator = 0x6C;
inline constexpr std::uint16_t kSubtract = 0x6D;
inline constexpr std::uint16_t kDecimal = 0x6E;
inline constexpr std::uint16_t kDivide = 0x6F;
inline constexpr std::uint16_t kF1 = 0x70;
inline constexpr std::uint16_t kNumLock = 0x90;
inline constexpr std::uint16_t kScroll = 0x91;
}  // namespace vk

// One key going down or coming up.
struct KeyEvent {
  bool down = true;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;  // the PC keyboard's scan code (set 1)
  char character = 0;           // in the ANSI code page; 0 when the key gives none
  // The key gives a character that the ANSI code page has no byte for (`character` is
  // then 0).
  bool outside_code_page = false;
  // The character typed, where the port can name files by it (a UTF-16 unit on Windows,
  // as the console gives it, for a character outside the code page; a code point on a
  // terminal, for every character); 0 where it cannot, and a key outside the code page
  // then gives no character.
  char32_t unicode = 0;
  std::uint32_t control_state = 0;  // keystate bits
};

class ConsolePort {
 public:
  ConsolePort() = default;
  ConsolePort(const ConsolePort&) = delete;
  ConsolePort& operator=(const ConsolePort&) = delete;
  virtual ~ConsolePort() = default;

  // A screen write and a line edit are each bracketed by these; the port switches the
  // output code page for their duration, and a terminal holds its input in raw mode
  // while a line is edited (from the cursor query of the write before it, if any).
  // Cells written inside a bracket may wait until its end, or until the next key is
  // waited for, to become visible.
  virtual void BeginWrite() = 0;
  virtual void EndWrite() = 0;
  virtual void BeginEdit() = 0;
  virtual void EndEdit() = 0;

  // The window, the cursor and the attribute; false (and `info` untouched) when the
  // console cannot tell.
  virtual bool ReadScreenInfo(ScreenInfo& info) = 0;

  // Puts `character` with `attribute` into one cell; the cursor does not move.
  virtual void WriteCell(CellPos at, char character, std::uint16_t attribute) = 0;

  virtual void PlaceCursor(CellPos at) = 0;

  // Moves the rows of `rect` below its top row up by one, clipped to `rect`, and fills
  // its bottom row with blanks in `attribute`. Cells outside `rect` do not change.
  virtual void ScrollUp(CellRect rect, std::uint16_t attribute) = 0;

  // Waits for the next key event. False when no key can come any more (the console has
  // gone); a port that can wait forever never gives false.
  virtual bool NextKey(KeyEvent& event) = 0;

  // The finished line as the platform opens files by it, from the bytes of its cells and,
  // for each cell, the `unicode` of the key that put its character there (0 where the
  // key gave none). At most `room` bytes go to `out`; gives the number that
  // the whole line takes, which may be more. The bytes themselves unless a port says
  // otherwise.
  virtual std::size_t NameText(const char* cells, const char32_t* unicode, std::size_t count,
                               char* out, std::size_t room) {
    static_cast<void>(unicode);
    for (std::size_t k = 0; k < count && k < room; ++k) out[k] = cells[k];
    return count;
  }

  // What may have moved the cursor, or the text shown, since the edit began or this was
  // last asked.
  enum class Moved : std::uint8_t {
    No,
    // The window has a new size, and the terminal may move its text to fit it; where
    // the cursor stands is read once no typed key waits. Until then what the editor
    // puts would land by the old size: its echo is held back.
    Resizing,
    // The window has a new size: the window is read again, and the cursor stands at the
    // start of the row that holds the character it stood on when the window changed
    // (the terminal having laid the line's text out again at the new width).
    Resized,
    // Another program may have written (the tool was stopped and continued): the
    // window and the cursor are read again before the next echo.
    Elsewhere,
  };
  // `finishing`: the line is finished; a resize is taken now, whatever keys wait.
  virtual Moved CursorMoved(bool finishing) {
    static_cast<void>(finishing);
    return Moved::No;
  }
};

}  // namespace imgdir::platform
