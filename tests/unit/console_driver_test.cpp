// The console driver on the in-memory console: the screen write, the key rules and the
// line editor, seen through the standard streams as the catalogue run uses them.
#include "runtime/console_driver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_console.hpp"
#include "platform/fake/fake_platform.hpp"
#include "runtime/io_result.hpp"
#include "runtime/std_streams.hpp"
#include "support/image_builder.hpp"
#include "support/run_harness.hpp"

namespace imgdir::runtime {
namespace {

using platform::CellPos;
using platform::CellRect;
using platform::FakeConsole;
using platform::FakePlatform;
using platform::KeyEvent;
namespace keys = platform::fakekeys;
namespace keystate = platform::keystate;
namespace vk = platform::vk;

constexpr std::uint16_t kAttribute = 0x1E;

// The standard streams bound to a fake console, as start-up leaves them.
struct Session {
  FakePlatform fake;
  FakeConsole console;

  Session(std::uint32_t width, std::uint32_t height, CellRect window)
      : console(width, height, window, kAttribute) {
    fake.console = &console;
    platform::Install(fake);
    g_io_result = 0;
    InitialiseConsole();
  }

  void Write(std::string_view text) {
    WriteText(g_output, text);
    EndWrite(g_output);
  }

  std::string Read() {
    ShortText text;
    ReadShortText(g_input, text, kShortTextMax);
    EndReadLine(g_input);
    EXPECT_EQ(g_io_result, 0);  // the driver reports no failures
    return std::string(text.View());
  }

  // The prompt, then one line typed with `typed`.
  std::string Prompt(const std::vector<KeyEvent>& typed) {
    console.Press(typed);
    Write("Filename:");
    return Read();
  }
};

std::string Trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

KeyEvent Up(KeyEvent event) {
  event.down = false;
  return event;
}

std::vector<KeyEvent> Keys(std::initializer_list<std::vector<KeyEvent>> parts) {
  std::vector<KeyEvent> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<KeyEvent> K(KeyEvent event) {
  return {event};
}

std::vector<KeyEvent> T(std::string_view text) {
  return keys::Type(text);
}

TEST(ConsoleDriver, PromptIsWholeOnScreenWithTheCursorAfterTheColonBeforeTheFirstKey) {
  Session s(80, 25, {0, 0, 79, 24});
  s.console.Fill(2, 0, "C:\\>imgdir");
  s.console.cursor = {0, 3};
  s.console.Press(T("a.img"));
  s.console.Press(keys::Enter());
  s.Write("Filename:");
  EXPECT_EQ(Trimmed(s.console.Row(3)), "Filename:");
  EXPECT_FALSE(s.console.in_write);
  EXPECT_EQ(s.console.cursor, (CellPos{9, 3}));
  EXPECT_EQ(s.console.edits, 0);  // no key is waited for until the read

  EXPECT_EQ(s.Read(), "a.img");
  ASSERT_FALSE(s.console.cursor_at_key.empty());
  EXPECT_EQ(s.console.cursor_at_key.front(), (CellPos{9, 3}));
  EXPECT_EQ(Trimmed(s.console.Row(3)), "Filename:a.img");
  EXPECT_EQ(s.console.At(0, 3).attribute, kAttribute);
  EXPECT_EQ(s.console.At(13, 3).attribute, kAttribute);
  EXPECT_EQ(Trimmed(s.console.Row(2)), "C:\\>imgdir");
  // Finished: the cursor is at the start of the next row, where a report would start.
  EXPECT_EQ(s.console.cursor, (CellPos{0, 4}));
  EXPECT_FALSE(s.console.in_edit);
}

TEST(ConsoleDriver, LineEditorKeys) {
  const KeyEvent up = keys::Extended(vk::kUp, 72);
  const KeyEvent down = keys::Extended(vk::kDown, 80);
  const KeyEvent page_up = keys::Extended(vk::kPrior, 73);
  const KeyEvent page_down = keys::Extended(vk::kNext, 81);
  const KeyEvent insert = keys::Extended(vk::kInsert, 82);
  const KeyEvent del = keys::Extended(vk::kDelete, 83);
  const KeyEvent f1 = keys::Extended(vk::kF1, 59, 0);
  const KeyEvent f12 = keys::Extended(vk::kF1 + 11, 88, 0);
  KeyEvent shift_tab = keys::Extended(vk::kTab, 15, keystate::kShift);
  KeyEvent alt_x = keys::Type("x")[0];
  alt_x.control_state |= keystate::kLeftAlt;
  const KeyEvent shift = keys::Extended(vk::kShift, 42, keystate::kShift);
  const KeyEvent ctrl = keys::Extended(vk::kControl, 29, keystate::kLeftCtrl);
  const KeyEvent caps = keys::Extended(vk::kCapital, 58, keystate::kCapsLock);
  KeyEvent alt_right = keys::Right();
  alt_right.control_state |= keystate::kLeftAlt;
  KeyEvent alt_slash = keys::Type("/")[0];
  alt_slash.control_state |= keystate::kLeftAlt;
  const auto with_ctrl = [](KeyEvent key) { return keys::WithCtrl(key); };
  const auto with_shift = [](KeyEvent key) {
    key.control_state |= keystate::kShift;
    return key;
  };
  // Shift+Tab as the Windows console gives it: with Tab's character.
  const KeyEvent shift_tab_char = with_shift(keys::Type("\t")[0]);

  struct Case {
    const char* what;
    std::vector<KeyEvent> keys;
    std::string text;
    std::string shown;  // the prompt's row afterwards
  };
  const Case cases[] = {
      {"Enter at once", K(keys::Enter()), "", "Filename:"},
      {"overtype", Keys({T("abc"), K(keys::Left()), K(keys::Left()), T("X")}), "aXc",
       "Filename:aXc"},
      {"Backspace away from the end does nothing", Keys({T("abc"), K(keys::Left()), T("\b")}),
       "abc", "Filename:abc"},
      {"End brings erasing back",
       Keys({T("abc"), K(keys::Left()), T("\b"), K(keys::End()), T("\b")}), "ab", "Filename:ab"},
      {"Ctrl-S erases", Keys({T("abc"), T("\x13\x13")}), "a", "Filename:a"},
      {"erasing stops at the start", Keys({T("ab"), T("\b\b\b"), T("c")}), "c", "Filename:c"},
      {"Esc clears from anywhere", Keys({T("abc"), K(keys::Left()), K(keys::Left()), T("\x1b")}),
       "", "Filename:"},
      {"Ctrl-Y clears, typing starts again", Keys({T("abc"), T("\x19"), T("d")}), "d",
       "Filename:d"},
      {"Home, then overtype", Keys({T("abc"), K(keys::Home()), T("XY")}), "XYc", "Filename:XYc"},
      {"Right moves over a character", Keys({T("abc"), K(keys::Home()), K(keys::Right()), T("Z")}),
       "aZc", "Filename:aZc"},
      {"Right stops at the end", Keys({T("ab"), K(keys::Right()), K(keys::Right()), T("c")}), "abc",
       "Filename:abc"},
      {"End goes to the end", Keys({T("abc"), K(keys::Home()), K(keys::End()), T("d")}), "abcd",
       "Filename:abcd"},
      {"Left stops at the start",
       Keys({T("ab"), K(keys::Left()), K(keys::Left()), K(keys::Left()), T("X")}), "Xb",
       "Filename:Xb"},
      {"Ctrl-Z and other extended keys are ignored",
       Keys({T("a"), T("\x1a"), K(up), K(down), K(page_up), K(page_down), K(insert), K(del), K(f1),
             K(f12), K(shift_tab), K(alt_x), T("b")}),
       "ab", "Filename:ab"},
      {"modifier and lock keys, and key releases, give nothing",
       Keys({K(shift), K(ctrl), K(caps), T("a"), K(Up(T("a")[0])), K(Up(keys::Enter())), T("b")}),
       "ab", "Filename:ab"},
      {"keypad slash is a slash", Keys({T("a"), K(keys::KeypadSlash()), T("b")}), "a/b",
       "Filename:a/b"},
      {"Alt with the slash key counts as the keypad slash", Keys({T("a"), K(alt_slash)}), "a/",
       "Filename:a/"},
      {"keypad Enter finishes", Keys({T("ab"), K(keys::KeypadEnter()), T("cd")}), "ab",
       "Filename:ab"},
      {"Alt + keypad 6 5 is A", Keys({T("x"), keys::AltKeypad("65")}), "xA", "Filename:xA"},
      {"Alt + keypad 3 0 0 is 44, a comma", keys::AltKeypad("300"), ",", "Filename:,"},
      {"Alt + keypad 0 alone gives nothing", Keys({keys::AltKeypad("0"), T("b")}), "b",
       "Filename:b"},
      {"a code of 256 is 0: nothing", Keys({keys::AltKeypad("256"), T("b")}), "b", "Filename:b"},
      {"a cursor key with Alt counts as its keypad digit",
       Keys({K(keys::Extended(vk::kMenu, 56, keystate::kLeftAlt)), K(alt_right),
             keys::AltKeypad("5")}),
       "A", "Filename:A"},
      {"a code of 13 made with Alt finishes the line",
       Keys({T("ab"), keys::AltKeypad("13"), T("c")}), "ab", "Filename:ab"},
      {"Tab is stored and shown as a glyph", Keys({T("a\tb")}), "a\tb", "Filename:a\tb"},
      // Ctrl with a cursor key gives another extended key, which the editor ignores.
      {"Ctrl+Right is ignored",
       Keys({T("abc"), K(keys::Left()), K(keys::Left()), K(with_ctrl(keys::Right())), T("X")}),
       "aXc", "Filename:aXc"},
      {"Ctrl+Left is ignored", Keys({T("abc"), K(with_ctrl(keys::Left())), T("X")}), "abcX",
       "Filename:abcX"},
      {"Ctrl+Home is ignored", Keys({T("abc"), K(with_ctrl(keys::Home())), T("X")}), "abcX",
       "Filename:abcX"},
      {"Ctrl+End is ignored", Keys({T("abc"), K(keys::Home()), K(with_ctrl(keys::End())), T("X")}),
       "Xbc", "Filename:Xbc"},
      {"the right Ctrl with the keypad's Left, Num Lock off",
       Keys({T("abc"), K(keys::WithCtrl(keys::Extended(vk::kLeft, 75, 0), keystate::kRightCtrl)),
             T("X")}),
       "abcX", "Filename:abcX"},
      {"Shift with the cursor keys moves as without",
       Keys({T("abc"), K(with_shift(keys::Home())), K(with_shift(keys::Right())), T("X"),
             K(with_shift(keys::End())), K(with_shift(keys::Left())), T("Y")}),
       "aXY", "Filename:aXY"},
      {"Shift+Tab with the character of Tab is ignored", Keys({T("a"), K(shift_tab_char), T("b")}),
       "ab", "Filename:ab"},
      // A character that the code page has no byte for is ignored, whatever its key.
      {"a character outside the code page on the keypad slash",
       Keys({T("a"), K(keys::OutsideCodePage(keys::KeypadSlash())), T("b")}), "ab", "Filename:ab"},
      {"a character outside the code page on the cursor keys",
       Keys({T("abc"), K(keys::OutsideCodePage(keys::Left())),
             K(keys::OutsideCodePage(keys::Home())), T("X")}),
       "abcX", "Filename:abcX"},
      {"a character outside the code page on a letter key",
       Keys({T("a"), K(keys::OutsideCodePage(T("q")[0])), T("b")}), "ab", "Filename:ab"},
      {"a stored bell shows nothing and does not move", Keys({T("a\x07"), T("b")}),
       "a\x07"
       "b",
       "Filename:ab"},
  };
  for (const Case& c : cases) {
    Session s(80, 25, {0, 0, 79, 24});
    std::vector<KeyEvent> typed = c.keys;
    typed.push_back(keys::Enter());
    const std::string text = s.Prompt(typed);
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(Trimmed(s.console.Row(0)), c.shown) << c.what;
    EXPECT_EQ(s.console.cursor, (CellPos{0, 1})) << c.what;
    EXPECT_EQ(s.console.waits_without_key, 0) << c.what;
  }
}

TEST(ConsoleDriver, ClearingPutsTheCursorBackWhereTheLineBegan) {
  Session s(80, 25, {0, 0, 79, 24});
  s.Prompt(Keys({T("abc"), K(keys::Left()), T("\x1b"), K(keys::Enter())}));
  ASSERT_GE(s.console.cursor_at_key.size(), 2U);
  // The wait for the key after Esc, the last but one.
  EXPECT_EQ(s.console.cursor_at_key[s.console.cursor_at_key.size() - 1], (CellPos{9, 0}));
}

TEST(ConsoleDriver, StoredLineFeedMovesDownInTheSameColumnAndEndsTheRead) {
  Session s(80, 25, {0, 0, 79, 24});
  EXPECT_EQ(s.Prompt(Keys({T("a\nb"), K(keys::Enter())})), "a");
  EXPECT_EQ(Trimmed(s.console.Row(0)), "Filename:a");
  EXPECT_EQ(Trimmed(s.console.Row(1)), std::string(10, ' ') + "b");
  // What followed the stored line feed is the next line, read without a key.
  EXPECT_EQ(s.Read(), "b");
  EXPECT_EQ(s.console.edits, 1);
}

TEST(ConsoleDriver, LineHoldsAtMost254CharactersAndEditingStillWorks) {
  Session s(80, 25, {0, 0, 79, 24});
  const std::string text =
      s.Prompt(Keys({T(std::string(260, 'x')), T("\b"), T("yz"), K(keys::Enter())}));
  EXPECT_EQ(text, std::string(253, 'x') + "y");
  std::string screen;
  for (std::uint32_t row = 0; row < 5; ++row) screen += s.console.Row(row);
  EXPECT_EQ(Trimmed(screen), "Filename:" + std::string(253, 'x') + "y");

  Session full(80, 25, {0, 0, 79, 24});
  EXPECT_EQ(full.Prompt(Keys({T(std::string(260, 'q')), K(keys::Enter())})), std::string(254, 'q'));
  std::string shown;
  for (std::uint32_t row = 0; row < 5; ++row) shown += full.console.Row(row);
  EXPECT_EQ(Trimmed(shown), "Filename:" + std::string(254, 'q'));  // nothing beyond is echoed
}

// A port that opens files by their Unicode names (the Windows console's) keeps a
// character outside the code page: it shows as "?", and the line is handed on in the
// port's form, UTF-8 here, so that the file opened is the one typed and never the name
// without that character. Overtyping and erasing keep each character with its cell.
TEST(ConsoleDriver, CharacterOutsideTheCodePageKeptWhereThePortNamesFilesByIt) {
  const auto sun = [](char32_t unicode = U'\u65E5') {
    return K(keys::OutsideCodePage(T("q")[0], unicode));
  };
  struct Case {
    const char* what;
    std::vector<KeyEvent> keys;
    std::string text;
    std::string shown;
  };
  // A terminal gives every character with its code point, those of the code page too
  // (the cell here holds the code page's byte for the euro sign).
  KeyEvent euro = T("\x80")[0];
  euro.unicode = U'\u20AC';
  const std::vector<Case> cases = {
      {"typed between two letters", Keys({T("a"), sun(), T(".img")}), "a\xE6\x97\xA5.img",
       "Filename:a?.img"},
      {"a character of the code page given with its code point", Keys({K(euro), T("x")}),
       "\xE2\x82\xAC"
       "x",
       "Filename:\x80x"},
      {"a character of the code page goes on as itself", Keys({T("a\xE9"), sun(U'\u03A9')}),
       "a\xC3\xA9\xCE\xA9", "Filename:a\xE9?"},
      {"overtyping it with a letter",
       Keys({T("a"), sun(), T("c"), K(keys::Left()), K(keys::Left()), T("X")}), "aXc",
       "Filename:aXc"},
      {"overtyping a letter with it", Keys({T("abc"), K(keys::Left()), K(keys::Left()), sun()}),
       "a\xE6\x97\xA5"
       "c",
       "Filename:a?c"},
      {"erasing it", Keys({T("a"), sun(), T("\b"), T("b")}), "ab", "Filename:ab"},
      {"Esc clears it with the rest", Keys({sun(), sun(), T("\x1b"), T("d")}), "d", "Filename:d"},
      // Keys that the editor takes as extended keys stay what they were.
      {"on the keypad slash",
       Keys({T("a"), K(keys::OutsideCodePage(keys::KeypadSlash(), 0x3A9)), T("b")}), "ab",
       "Filename:ab"},
      {"on a cursor key", Keys({T("ab"), K(keys::OutsideCodePage(keys::Left(), 0x3A9)), T("X")}),
       "abX", "Filename:abX"},
  };
  for (const Case& c : cases) {
    Session s(80, 25, {0, 0, 79, 24});
    s.console.names_in_utf8 = true;
    std::vector<KeyEvent> typed = c.keys;
    typed.push_back(keys::Enter());
    EXPECT_EQ(s.Prompt(typed), c.text) << c.what;
    EXPECT_EQ(Trimmed(s.console.Row(0)), c.shown) << c.what;
    EXPECT_EQ(s.console.cursor, (CellPos{0, 1})) << c.what;
  }
}

// The line holds at most 254 bytes as the port names files by it: a character that
// would make it longer is ignored without echo, so that no line is cut to fit.
TEST(ConsoleDriver, LineHoldsAtMost254BytesOfItsName) {
  std::vector<KeyEvent> suns;
  for (int k = 0; k < 90; ++k) suns.push_back(keys::OutsideCodePage(T("q")[0], U'\u65E5'));
  Session s(80, 25, {0, 0, 79, 24});
  s.console.names_in_utf8 = true;
  std::string expected;
  for (int k = 0; k < 84; ++k) expected += "\xE6\x97\xA5";  // 252 bytes
  EXPECT_EQ(s.Prompt(Keys({suns, T("xyz"), K(keys::Enter())})), expected + "xy");
  std::string shown;
  for (std::uint32_t row = 0; row < 3; ++row) shown += s.console.Row(row);
  EXPECT_EQ(Trimmed(shown), "Filename:" + std::string(84, '?') + "xy");

  // Overtyping one character with one that takes more bytes is refused the same way.
  Session o(80, 25, {0, 0, 79, 24});
  o.console.names_in_utf8 = true;
  std::vector<KeyEvent> some(suns.begin(), suns.begin() + 84);
  EXPECT_EQ(o.Prompt(Keys({some, T("ab"), K(keys::Left()), K(keys::Left()), K(some.front()),
                           K(keys::Enter())})),
            expected + "ab");
}

// A window that does not fill the screen buffer: columns 2 to 11, rows 1 to 5 of a
// buffer of 20 × 8 cells. Everything outside the window is '#'.
struct Windowed : Session {
  Windowed() : Session(20, 8, {2, 1, 11, 5}) {
    for (std::uint32_t row = 0; row < 8; ++row) console.Fill(row, 0, std::string(20, '#'));
    for (std::uint32_t row = 1; row <= 5; ++row) console.Fill(row, 2, std::string(10, ' '));
    console.cursor = {2, 1};
  }
  [[nodiscard]] std::string Window(std::uint32_t row) const {
    return console.Row(row).substr(2, 10);
  }
  [[nodiscard]] bool OutsideUntouched() const {
    for (std::uint32_t row = 0; row < 8; ++row) {
      const std::string r = console.Row(row);
      const bool in = row >= 1 && row <= 5;
      if (r.substr(0, 2) != "##" || r.substr(12) != std::string(8, '#')) return false;
      if (!in && r != std::string(20, '#')) return false;
    }
    return true;
  }
};

TEST(ConsoleDriver, OutputWrapsAtTheWindowsRightBound) {
  Windowed s;
  s.Write("Filename:");
  EXPECT_EQ(s.console.cursor, (CellPos{11, 1}));
  s.Write("a");  // into the last column: the cursor moves to the next row at once
  EXPECT_EQ(s.console.cursor, (CellPos{2, 2}));
  s.Write("bc\r\nd\b\bX");
  EXPECT_EQ(s.Window(1), "Filename:a");
  EXPECT_EQ(s.Window(2), "bc        ");
  EXPECT_EQ(s.Window(3), "X         ");  // a backspace at the left bound stays there
  EXPECT_TRUE(s.OutsideUntouched());
}

TEST(ConsoleDriver, EditingAcrossTheWrapKeepsTheCursorOnTheLine) {
  Windowed s;
  // "Filename:" fills columns 2 to 10; the line wraps after its first character.
  const std::string text =
      s.Prompt(Keys({T("abc"), K(keys::Left()), K(keys::Left()), K(keys::Left()), T("X"),
                     K(keys::End()), T("\b\b"), K(keys::Enter())}));
  EXPECT_EQ(text, "X");
  EXPECT_EQ(s.Window(1), "Filename:X");
  EXPECT_EQ(s.Window(2), "          ");
  // The waits after the three Lefts, and after the two erasures.
  const auto& at = s.console.cursor_at_key;
  ASSERT_EQ(at.size(), 11U);
  EXPECT_EQ(at[4], (CellPos{3, 2}));
  EXPECT_EQ(at[5], (CellPos{2, 2}));
  EXPECT_EQ(at[6], (CellPos{11, 1}));
  EXPECT_EQ(at[9], (CellPos{3, 2}));
  EXPECT_EQ(at[10], (CellPos{2, 2}));
  EXPECT_EQ(s.console.cursor, (CellPos{2, 3}));
  EXPECT_TRUE(s.OutsideUntouched());
}

// A line taller than the window: its first rows scroll away. Home takes the cursor
// back to the window's top row, in the column of the line's first character; the
// moves back down put nothing into the window until they reach it, and the rows of
// the line that the window shows stay as they are.
TEST(ConsoleDriver, LineTallerThanTheWindowKeepsItsRowsInTheWindow) {
  Windowed s;
  // "Filename:" and 60 characters take seven rows of ten; the window holds five.
  std::vector<KeyEvent> typed = T(std::string(60, 'x'));
  typed.push_back(keys::Home());
  typed.insert(typed.end(), 50, keys::Right());
  const std::vector<KeyEvent> rest = Keys({T("Z"), K(keys::Enter())});
  typed.insert(typed.end(), rest.begin(), rest.end());
  EXPECT_EQ(s.Prompt(typed), std::string(50, 'x') + "Z" + std::string(9, 'x'));
  const auto& at = s.console.cursor_at_key;
  ASSERT_EQ(at.size(), 113U);
  EXPECT_EQ(at[60], (CellPos{11, 5}));   // after the 60th character
  EXPECT_EQ(at[61], (CellPos{11, 1}));   // after Home: the first character's column
  EXPECT_EQ(at[71], (CellPos{11, 1}));   // 10 to the right: still a row above it
  EXPECT_EQ(at[72], (CellPos{2, 1}));    // 11: back in the window
  EXPECT_EQ(at[111], (CellPos{11, 4}));  // 50
  EXPECT_EQ(at[112], (CellPos{2, 5}));   // after the Z
  // The line's last four rows, and the row after it, blank: Enter scrolled once more.
  EXPECT_EQ(s.Window(1), "xxxxxxxxxx");
  EXPECT_EQ(s.Window(2), "xxxxxxxxxx");
  EXPECT_EQ(s.Window(3), "xxxxxxxxxZ");
  EXPECT_EQ(s.Window(4), "xxxxxxxxx ");
  EXPECT_EQ(s.Window(5), "          ");
  EXPECT_EQ(s.console.scrolls, 3);
  EXPECT_EQ(s.console.cursor, (CellPos{2, 5}));
  EXPECT_TRUE(s.OutsideUntouched());

  // Erasing back above the window (60 characters, 55 erased: the end is a row above
  // it): the line moves down until its end is on the top row, where the characters
  // before the end show again, and what is typed next shows after them.
  Windowed erased;
  typed = T(std::string(60, 'x'));
  typed.insert(typed.end(), 55, keys::Backspace());
  const std::vector<KeyEvent> more = Keys({T("yz"), K(keys::Enter())});
  typed.insert(typed.end(), more.begin(), more.end());
  EXPECT_EQ(erased.Prompt(typed), "xxxxxyz");
  EXPECT_EQ(erased.console.cursor_at_key[115], (CellPos{6, 1}));  // after the erasing
  EXPECT_EQ(erased.Window(1), "xxxxyz    ");
  for (std::uint32_t row = 2; row <= 5; ++row) EXPECT_EQ(erased.Window(row), std::string(10, ' '));
  EXPECT_EQ(erased.console.cursor, (CellPos{2, 2}));
  EXPECT_TRUE(erased.OutsideUntouched());
}

TEST(ConsoleDriver, ScrollingMovesOnlyTheWindow) {
  Windowed s;
  for (std::uint32_t row = 1; row <= 5; ++row) s.console.Fill(row, 2, "row" + std::to_string(row));
  s.console.cursor = {2, 5};
  s.console.attribute = 0x4F;  // the attribute at settling time is the one kept
  s.Write("Filename:");
  s.console.attribute = 0x07;
  EXPECT_EQ(s.console.scrolls, 0);
  s.console.Press(T("abc"));
  s.console.Press(keys::Enter());
  EXPECT_EQ(s.Read(), "abc");
  // 'a' went into the last column of the last row: one scroll at once, another at the
  // end of the line.
  EXPECT_EQ(s.console.scrolls, 2);
  EXPECT_EQ(s.Window(1), "row3      ");
  EXPECT_EQ(s.Window(2), "row4      ");
  EXPECT_EQ(s.Window(3), "Filename:a");
  EXPECT_EQ(s.Window(4), "bc        ");
  EXPECT_EQ(s.Window(5), "          ");
  EXPECT_EQ(s.console.At(2, 5).attribute, 0x4F);
  EXPECT_EQ(s.console.At(2, 4).attribute, 0x4F);
  EXPECT_EQ(s.console.cursor, (CellPos{2, 5}));
  EXPECT_TRUE(s.OutsideUntouched());
}

TEST(ConsoleDriver, EnterOnTheLastRowScrollsTheWindow) {
  Windowed s;
  s.console.cursor = {2, 5};
  EXPECT_EQ(s.Prompt(K(keys::Enter())), "");
  EXPECT_EQ(s.console.scrolls, 1);
  EXPECT_EQ(s.Window(4), "Filename: ");
  EXPECT_EQ(s.console.cursor, (CellPos{2, 5}));
  EXPECT_TRUE(s.OutsideUntouched());
}

TEST(ConsoleDriver, EndingTheReadLineWaitsForNoMoreKeys) {
  Session s(80, 25, {0, 0, 79, 24});
  s.console.Press(Keys({T("ab"), K(keys::Enter()), T("cd")}));
  s.Write("Filename:");
  EXPECT_EQ(s.Read(), "ab");
  EXPECT_EQ(s.console.keys.size(), 2U);  // "cd" still waits
  EXPECT_EQ(s.console.edits, 1);
  EXPECT_EQ(s.console.waits_without_key, 0);
  // The next read runs the editor again.
  s.console.Press(keys::Enter());
  EXPECT_EQ(s.Read(), "cd");
  EXPECT_EQ(s.console.edits, 2);
}

TEST(ConsoleDriver, ConsoleThatGoesAwayEndsTheInput) {
  Session s(80, 25, {0, 0, 79, 24});
  EXPECT_EQ(s.Prompt(T("ab")), "");  // no Enter ever comes
  EXPECT_EQ(s.console.waits_without_key, 1);
  EXPECT_FALSE(s.console.in_edit);
  EXPECT_EQ(s.Read(), "");  // ended: no second wait
  EXPECT_EQ(s.console.waits_without_key, 1);
}

// The whole tool on the fake platform with a console.
TEST(ConsoleDriver, RunGivenItsImageNeverTouchesTheConsole) {
  FakePlatform fake;
  FakeConsole console(80, 25, {0, 0, 79, 24});
  fake.console = &console;
  fake.files["a.img"].bytes = testing::SampleImage().Bytes();
  const testing::RunResult run = testing::RunOnFake(fake, {"a.img"});
  EXPECT_EQ(run.status, 0U);
  EXPECT_EQ(console.calls, 0);
}

TEST(ConsoleDriver, RunTakesItsImageFromTheConsole) {
  FakePlatform fake;
  FakeConsole console(80, 25, {0, 0, 79, 24});
  fake.console = &console;
  fake.files["a.img"].bytes = testing::SampleImage().Bytes();
  console.cursor = {0, 24};
  console.Press(T("b.img"));
  console.Press(K(keys::Home()));
  console.Press(T("a"));
  console.Press(keys::Enter());
  const testing::RunResult run = testing::RunOnFake(fake, {});
  EXPECT_EQ(run.status, 0U);
  EXPECT_EQ(run.output, "");  // the prompt went to the screen, not to the handle
  EXPECT_EQ(testing::Listing(fake).substr(0, testing::kListingLineBytes),
            testing::ListingLine("PIP     .COM"));
  EXPECT_EQ(Trimmed(console.Row(23)), "Filename:a.img");

  // A report after the prompt starts at the beginning of the next row.
  FakePlatform missing;
  FakeConsole screen(80, 25, {0, 0, 79, 24});
  missing.console = &screen;
  screen.cursor = {0, 7};
  screen.Press(T("no.img"));
  screen.Press(keys::Enter());
  const testing::RunResult stopped = testing::RunOnFake(missing, {});
  EXPECT_EQ(stopped.status, 2U);
  EXPECT_EQ(testing::ReportProblem(stopped.output, platform::winerr::kFileNotFound), "")
      << stopped.output;
  EXPECT_EQ(screen.cursor, (CellPos{0, 8}));
  EXPECT_FALSE(screen.in_edit);
}

}  // namespace
}  // namespace imgdir::runtime
