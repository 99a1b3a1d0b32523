// Terminal input decoded into key events, and the code page on the terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/terminal_charset.hpp"
#include "platform/posix/terminal_keys.hpp"

namespace imgdir::platform::posix {
namespace {

namespace ks = keystate;

constexpr std::uint32_t kEnh = ks::kEnhanced;

struct Expected {
  InputKind kind;
  std::size_t length;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  int character = 0;
  std::uint32_t state = 0;
  bool down = true;
  bool outside = false;  // a character that the code page has no byte for
};

struct Row {
  std::string bytes;
  Expected expected;
  bool timed_out = false;
  bool utf8 = true;
  bool answer_awaited = false;
};

Expected Key(std::size_t length, std::uint16_t virtual_key, std::uint16_t scan, int character,
             std::uint32_t state = 0, bool down = true) {
  return {InputKind::Key, length, virtual_key, scan, character, state, down};
}

Expected Char(std::size_t length, int character, std::uint32_t state = 0) {
  return {InputKind::Key, length, 0, 0, character, state, true};
}

// A character that the code page has no byte for: no character at all.
Expected Outside(std::size_t length) {
  return {InputKind::Key, length, 0, 0, 0, 0, true, true};
}

Expected Kind(InputKind kind, std::size_t length) {
  return {kind, length};
}

std::string Shown(const std::string& bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

void Check(const Row& row, bool check_key_details) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(row.bytes.data());
  const DecodedInput got =
      DecodeInput({data, row.bytes.size()}, row.utf8, row.timed_out, row.answer_awaited);
  const std::string what =
      Shown(row.bytes) + (row.timed_out ? " (timed out)" : "") + (row.utf8 ? "" : " (Latin-1)");
  EXPECT_EQ(got.kind, row.expected.kind) << what;
  EXPECT_EQ(got.length, row.expected.length) << what;
  if (got.kind != InputKind::Key || row.expected.kind != InputKind::Key) return;
  EXPECT_EQ(static_cast<unsigned char>(got.key.character), row.expected.character) << what;
  EXPECT_EQ(got.key.control_state, row.expected.state) << what;
  EXPECT_EQ(got.key.down, row.expected.down) << what;
  EXPECT_EQ(got.key.outside_code_page, row.expected.outside) << what;
  if (!check_key_details) return;
  EXPECT_EQ(got.key.virtual_key, row.expected.virtual_key) << what;
  EXPECT_EQ(got.key.scan_code, row.expected.scan_code) << what;
}

TEST(TerminalKeys, TextAndControlBytes) {
  const Row rows[] = {
      {"a", Key(1, 'A', 30, 'a')},
      {"A", Key(1, 'A', 30, 'A', ks::kShift)},
      {"/", Key(1, 0xBF, 53, '/')},
      {"?", Key(1, 0xBF, 53, '?', ks::kShift)},
      {"7", Key(1, '7', 8, '7')},  // the top row's 7, not the keypad's
      {" ", Key(1, 0x20, 57, ' ')},
      {"\r", Key(1, 0x0D, 28, 13)},   // Enter as CR
      {"\n", Key(1, 0x0D, 28, 13)},   // and as LF
      {"\x7f", Key(1, 0x08, 14, 8)},  // Backspace as DEL
      {"\x08", Key(1, 0x08, 14, 8)},  // and as Ctrl-H
      {"\t", Key(1, 0x09, 15, 9)},
      {"\x03", Key(1, 'C', 46, 3, ks::kLeftCtrl)},
      {"\x13", Key(1, 'S', 31, 19, ks::kLeftCtrl)},
      {"\x19", Key(1, 'Y', 21, 25, ks::kLeftCtrl)},
      {"\x1a", Key(1, 'Z', 44, 26, ks::kLeftCtrl)},
      {"\x07", Key(1, 'G', 34, 7, ks::kLeftCtrl)},
      {"\x1c", Key(1, 0xDC, 43, 28, ks::kLeftCtrl)},
      {std::string(1, '\0'), Key(1, 0x20, 57, 0, ks::kLeftCtrl)},
      {"ab", Key(1, 'A', 30, 'a')},  // one key at a time
  };
  for (const Row& row : rows) Check(row, true);
}

TEST(TerminalKeys, CharactersOutsideAsciiComeInTheCodePage) {
  const Row rows[] = {
      {"\xc3\xa9", Char(2, 0xE9)},                      // é
      {"\xe2\x82\xac", Char(3, 0x80)},                  // € is 0x80 in the code page
      {"\xc5\xbd", Char(2, 0x8E)},                      // Ž
      {"\xe2\x98\xba", Outside(3)},                     // ☺ is not in the code page
      {"\xce\xa9", Outside(2)},                         // nor is Ω
      {"\xf0\x9f\x98\x80", Outside(4)},                 // nor is an emoji
      {"\xc2\x9c", Outside(2)},                         // a C1 control is no character
      {"\xc2\x9b", Kind(InputKind::Ignored, 2), true},  // the 8-bit CSI alone: dropped
      {"\xc3", Kind(InputKind::Incomplete, 0)},         // the rest may still come
      {"\xe2\x82", Kind(InputKind::Incomplete, 0)},
      {"\xc3", Outside(1), true},  // it did not
      {"\xff", Outside(1)},
      {"\xc3(", Outside(1)},                  // a lead byte without its continuation
      {"\xe0\x80\x80", Outside(1)},           // an overlong form
      {"\xe9", Char(1, 0xE9), false, false},  // Latin-1
      {"\x9c", Outside(1), false, false},     // C1 in Latin-1: no character
      {"\x9b", Kind(InputKind::Ignored, 1), true, false},
  };
  for (const Row& row : rows) Check(row, false);
}

// Every character decoded comes with the character itself, for the name typed, whether
// or not the code page has it; a byte that is no character, a C1 control, a surrogate
// and, on a terminal in a single-byte locale, a character beyond Latin-1 (a kitty
// keyboard sends any) come with none, and are then no key.
TEST(TerminalKeys, CharactersComeWithTheCharacterTyped) {
  struct Case {
    std::string bytes;
    bool utf8;
    int character;
    char32_t unicode;
  };
  const Case cases[] = {
      {"\xc3\xa9", true, 0xE9, U'\u00E9'},           // é
      {"\xe2\x82\xac", true, 0x80, U'\u20AC'},       // €
      {"\xce\xa9", true, 0, U'\u03A9'},              // Ω
      {"\xf0\x9f\x98\x80", true, 0, U'\U0001F600'},  // an emoji
      {"\xc2\x9c", true, 0, 0},                      // a C1 control
      {"\xff", true, 0, 0},                          // no UTF-8
      {"\xef\xbf\xbd", true, 0, 0},                  // U+FFFD stands for no UTF-8
      {"\xe9", false, 0xE9, U'\u00E9'},              // é in Latin-1
      {"\x9c", false, 0, 0},
      {"\x1b[937u", true, 0, U'\u03A9'},  // Ω from a kitty keyboard
      {"\x1b[937u", false, 0, 0},
      {"\x1b[8364u", true, 0x80, U'\u20AC'},
      {"\x1b[8364u", false, 0, 0},             // € is no Latin-1 character
      {"\x1b[97;1;937u", true, 0, U'\u03A9'},  // a key's text
      {"\x1b[55296u", true, 0, 0},             // a surrogate
      {"\x1b[1114112u", true, 0, 0},           // beyond Unicode
  };
  for (const Case& c : cases) {
    const std::string what = Shown(c.bytes) + (c.utf8 ? "" : " (Latin-1)");
    const DecodedInput got = DecodeInput(
        {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}, c.utf8, false);
    ASSERT_EQ(got.kind, InputKind::Key) << what;
    EXPECT_EQ(got.length, c.bytes.size()) << what;
    EXPECT_EQ(static_cast<unsigned char>(got.key.character), c.character) << what;
    EXPECT_EQ(got.key.outside_code_page, c.character == 0) << what;
    EXPECT_EQ(static_cast<std::uint32_t>(got.key.unicode), static_cast<std::uint32_t>(c.unicode))
        << what;
  }
}

TEST(TerminalKeys, EscapeAloneIsToldApartBySilence) {
  const Row rows[] = {
      {"\x1b", Kind(InputKind::Incomplete, 0)},
      {"\x1b", Key(1, 0x1B, 1, 27), true},
      {"\x1b\x1b[A", Key(1, 0x1B, 1, 27)},            // a second Esc begins something new
      {"\x1bx", Key(2, 'X', 45, 'x', ks::kLeftAlt)},  // Alt-x
      {"\x1b"
       "6",
       Key(2, '6', 7, '6', ks::kLeftAlt)},  // Alt with a top-row digit
      {"\x1b\r", Key(2, 0x0D, 28, 13, ks::kLeftAlt)},
      {"\x1b\n", Key(2, 0x0D, 28, 13, ks::kLeftAlt)},  // Alt-Enter with CR read as NL
      {"\x1b[", Kind(InputKind::Incomplete, 0)},
      {"\x1b[", Key(2, 0xDB, 26, '[', ks::kLeftAlt), true},  // Alt-[
      {"\x1bO", Kind(InputKind::Incomplete, 0)},
      {"\x1bO", Key(2, 'O', 24, 'O', ks::kLeftAlt | ks::kShift), true},
      {"\x1b[1;5", Kind(InputKind::Incomplete, 0)},
      {"\x1b[1;5", Kind(InputKind::Ignored, 5), true},
      {"\x1b[\x01", Key(2, 0xDB, 26, '[', ks::kLeftAlt)},  // not a sequence after all
      {"\x1b[" + std::string(70, '1') + "~", Kind(InputKind::Ignored, 65)},
  };
  for (const Row& row : rows) Check(row, true);
}

TEST(TerminalKeys, CursorAndEditingKeysInTheirCommonForms) {
  const std::uint16_t up = 0x26, down = 0x28, left = 0x25, right = 0x27;
  const std::uint16_t home = 0x24, end = 0x23;
  const Row rows[] = {
      {"\x1b[A", Key(3, up, 72, 0, kEnh)},
      {"\x1bOA", Key(3, up, 72, 0, kEnh)},
      {"\x1b[B", Key(3, down, 80, 0, kEnh)},
      {"\x1b[C", Key(3, right, 77, 0, kEnh)},
      {"\x1bOD", Key(3, left, 75, 0, kEnh)},
      {"\x1b[H", Key(3, home, 71, 0, kEnh)},
      {"\x1bOH", Key(3, home, 71, 0, kEnh)},
      {"\x1b[1~", Key(4, home, 71, 0, kEnh)},
      {"\x1b[7~", Key(4, home, 71, 0, kEnh)},  // rxvt
      {"\x1b[F", Key(3, end, 79, 0, kEnh)},
      {"\x1bOF", Key(3, end, 79, 0, kEnh)},
      {"\x1b[4~", Key(4, end, 79, 0, kEnh)},
      {"\x1b[8~", Key(4, end, 79, 0, kEnh)},  // rxvt
      {"\x1b[1;2D", Key(6, left, 75, 0, kEnh | ks::kShift)},
      {"\x1b[1;5C", Key(6, right, 77, 0, kEnh | ks::kLeftCtrl)},
      {"\x1b[1;3D", Key(6, left, 75, 0, kEnh | ks::kLeftAlt)},
      {"\x1b[1;5H", Key(6, home, 71, 0, kEnh | ks::kLeftCtrl)},
      {"\x1b[1;6F", Key(6, end, 79, 0, kEnh | ks::kLeftCtrl | ks::kShift)},
      {"\x1b[7^", Key(4, home, 71, 0, kEnh | ks::kLeftCtrl)},  // rxvt, Ctrl
      {"\x1b[d", Key(3, left, 75, 0, kEnh | ks::kShift)},      // rxvt, Shift
      {"\x1b[c", Key(3, right, 77, 0, kEnh | ks::kShift)},
      {"\x1b[a", Key(3, up, 72, 0, kEnh | ks::kShift)},
      {"\x1bOd", Key(3, left, 75, 0, kEnh | ks::kLeftCtrl)},  // rxvt, Ctrl
      {"\x1bOc", Key(3, right, 77, 0, kEnh | ks::kLeftCtrl)},
      {"\x1bOb", Key(3, down, 80, 0, kEnh | ks::kLeftCtrl)},
      {"\x1bO2H", Key(4, home, 71, 0, kEnh | ks::kShift)},
      {"\x1b[2~", Key(4, 0x2D, 82, 0, kEnh)},  // Insert
      {"\x1b[3~", Key(4, 0x2E, 83, 0, kEnh)},  // Delete
      {"\x1b[3;5~", Key(6, 0x2E, 83, 0, kEnh | ks::kLeftCtrl)},
      {"\x1b[5~", Key(4, 0x21, 73, 0, kEnh)},                  // Page Up
      {"\x1b[6~", Key(4, 0x22, 81, 0, kEnh)},                  // Page Down
      {"\x1b[6^", Key(4, 0x22, 81, 0, kEnh | ks::kLeftCtrl)},  // rxvt, Ctrl
      {"\x1b[E", Key(3, 0x0C, 76, 0)},                         // the keypad's middle key
      {"\x1b[Z", Key(3, 0x09, 15, 0, ks::kShift)},             // Shift-Tab
      {"\x1bOM", Key(3, 0x0D, 28, 13, kEnh)},                  // keypad Enter, keypad mode
      {"\x1bOo", Key(3, 0x6F, 53, '/', kEnh)},                 // keypad slash
      {"\x1bOu", Key(3, 0x65, 76, '5', ks::kNumLock)},
  };
  for (const Row& row : rows) Check(row, true);
}

TEST(TerminalKeys, FunctionKeys) {
  const Row rows[] = {
      {"\x1bOP", Key(3, 0x70, 59, 0)},
      {"\x1bOS", Key(3, 0x73, 62, 0)},
      {"\x1b[11~", Key(5, 0x70, 59, 0)},
      {"\x1b[13~", Key(5, 0x72, 61, 0)},
      {"\x1b[15~", Key(5, 0x74, 63, 0)},
      {"\x1b[17~", Key(5, 0x75, 64, 0)},
      {"\x1b[21~", Key(5, 0x79, 68, 0)},
      {"\x1b[23~", Key(5, 0x7A, 87, 0)},
      {"\x1b[24~", Key(5, 0x7B, 88, 0)},
      {"\x1b[24;2~", Key(7, 0x7B, 88, 0, ks::kShift)},
      {"\x1b[1;5P", Key(6, 0x70, 59, 0, ks::kLeftCtrl)},
      {"\x1b[[A", Key(4, 0x70, 59, 0)},
      {"\x1b[[E", Key(4, 0x74, 63, 0)},  // Linux console
      {"\x1b[R", Key(3, 0x72, 61, 0)},
  };
  for (const Row& row : rows) Check(row, true);
}

TEST(TerminalKeys, AnswersToQueries) {
  const Row rows[] = {
      {"\x1b[12;40R", Kind(InputKind::CursorReport, 8)},
      {"\x1b[?0u", Kind(InputKind::KeyboardFlags, 5)},
      {"\x1b[?31u", Kind(InputKind::KeyboardFlags, 6)},
      {"\x1b[?62;22c", Kind(InputKind::Ignored, 9)},  // device attributes
      {"\x1b[200~", Kind(InputKind::Ignored, 6)},     // a paste marker
      {"\x1b[I", Kind(InputKind::Ignored, 3)},        // focus
  };
  for (const Row& row : rows) Check(row, true);
  const std::string report = "\x1b[12;40Rx";
  const DecodedInput got = DecodeInput(
      {reinterpret_cast<const std::uint8_t*>(report.data()), report.size()}, true, false);
  EXPECT_EQ(got.row, 12U);
  EXPECT_EQ(got.column, 40U);
  const std::string flags = "\x1b[?27u";
  EXPECT_EQ(
      DecodeInput({reinterpret_cast<const std::uint8_t*>(flags.data()), flags.size()}, true, false)
          .flags,
      27U);
}

// An answer in the 8-bit form (CSI as 0x9B, in UTF-8 C2 9B), without its Esc while one
// is awaited, or padded beyond any key's length: no byte of it comes as a key.
TEST(TerminalKeys, AnswersInOtherFormsAreNoKeys) {
  const std::string padded = "\x1b[" + std::string(70, '0');
  const Row rows[] = {
      {"\x9b"
       "12;40R",
       Kind(InputKind::CursorReport, 7)},
      {"\x9b"
       "12;40R",
       Kind(InputKind::CursorReport, 7), false, false},  // Latin-1
      {"\xc2\x9b"
       "12;40R",
       Kind(InputKind::CursorReport, 8)},
      {"\x9b?1u", Kind(InputKind::KeyboardFlags, 4)},
      {"\x9b", Kind(InputKind::Incomplete, 0)},
      {"\xc2\x9b", Kind(InputKind::Incomplete, 0)},
      {"\x9b"
       "12",
       Kind(InputKind::Ignored, 3), true},      // cut off
      {"\x9b\r", Kind(InputKind::Ignored, 1)},  // the CSI alone
      {"[12;40R", Kind(InputKind::CursorReport, 7), false, true, true},
      {"[?1u", Kind(InputKind::KeyboardFlags, 4), false, true, true},
      {"[12;", Kind(InputKind::Incomplete, 0), false, true, true},
      {"[12;40R", Char(1, '['), false, true, false},  // typed, when nothing is awaited
      {"[a", Char(1, '['), false, true, true},        // no answer: typed
      {"[", Char(1, '['), true, true, true},
      {padded, Kind(InputKind::Ignored, 65)},
      {"\x9b" + std::string(70, '0'), Kind(InputKind::Ignored, 65)},
  };
  for (const Row& row : rows) Check(row, false);
  for (const std::string& over : {padded, "\x9b" + std::string(70, '0')}) {
    const DecodedInput got =
        DecodeInput({reinterpret_cast<const std::uint8_t*>(over.data()), over.size()}, true, false);
    EXPECT_TRUE(got.rest_follows) << Shown(over);
  }
}

TEST(TerminalKeys, KittyKeyboardProtocol) {
  const std::uint32_t alt = ks::kLeftAlt;
  const std::uint32_t num = ks::kNumLock;
  const Row rows[] = {
      {"\x1b[97u", Key(5, 'A', 30, 'a')},
      {"\x1b[97;1;97u", Key(10, 'A', 30, 'a')},  // with its text
      {"\x1b[97;2u", Key(7, 'A', 30, 'A', ks::kShift)},
      {"\x1b[97:65;2u", Key(10, 'A', 30, 'A', ks::kShift)},  // with its shifted key
      {"\x1b[50:64;2;64u", Key(13, '2', 3, '@', ks::kShift)},
      {"\x1b[97;;229u", Key(10, 'A', 30, 0xE5)},  // the text decides: å
      {"\x1b[0;;8364u", Char(10, 0x80)},          // text without a key: €
      {"\x1b[119;;937u", {InputKind::Key, 11, 'W', 17, 0, 0, true, true}},  // Ω on w: none
      {"\x1b[97;1:3u", Key(9, 'A', 30, 'a', 0, false)},                     // released
      {"\x1b[97;1:2u", Key(9, 'A', 30, 'a', 0, true)},                      // repeated
      {"\x1b[99;5u", Key(7, 'C', 46, 3, ks::kLeftCtrl)},                    // Ctrl-C
      {"\x1b[122;5u", Key(8, 'Z', 44, 26, ks::kLeftCtrl)},                  // Ctrl-Z
      {"\x1b[120;3u", Key(8, 'X', 45, 'x', alt)},                           // Alt-x
      {"\x1b[13u", Key(5, 0x0D, 28, 13)},
      {"\x1b[13;1:3u", Key(9, 0x0D, 28, 13, 0, false)},
      {"\x1b[27u", Key(5, 0x1B, 1, 27)},
      {"\x1b[127u", Key(6, 0x08, 14, 8)},
      {"\x1b[9u", Key(4, 0x09, 15, 9)},
      {"\x1b[9;2u", Key(6, 0x09, 15, 0, ks::kShift)},
      {"\x1b[1;1:3D", Key(8, 0x25, 75, 0, kEnh, false)},
      {"\x1b[57414u", Key(8, 0x0D, 28, 13, kEnh)},             // keypad Enter
      {"\x1b[57410u", Key(8, 0x6F, 53, '/', kEnh)},            // keypad slash
      {"\x1b[57405;3u", Key(10, 0x27, 77, 0, alt)},            // keypad 6 with Alt, no Num Lock
      {"\x1b[57405;131u", Key(12, 0x66, 77, '6', alt | num)},  // and with Num Lock
      {"\x1b[57399;131u", Key(12, 0x60, 82, '0', alt | num)},
      {"\x1b[57408;129;57u", Key(15, 0x69, 73, '9', num)},
      {"\x1b[57443;3u", Key(10, 0x12, 56, 0, alt)},         // Alt down
      {"\x1b[57443;1:3u", Key(12, 0x12, 56, 0, 0, false)},  // Alt up
      {"\x1b[57449u", Key(8, 0x12, 56, 0, kEnh)},           // the right Alt
      {"\x1b[57441;2u", Key(10, 0x10, 42, 0, ks::kShift)},
      {"\x1b[57358u", Key(8, 0x14, 58, 0)},                   // Caps Lock
      {"\x1b[57376u", Key(8, 0x7C, 0, 0)},                    // F13
      {"\x1b[57427~", Key(8, 0x0C, 76, 0)},                   // the keypad's middle key
      {"\x1b[57428u", Kind(InputKind::Ignored, 8)},           // a media key
      {"\x1b[27;5;99~", Key(10, 'C', 46, 3, ks::kLeftCtrl)},  // xterm's other keys
  };
  for (const Row& row : rows) Check(row, true);
}

TEST(TerminalKeys, InterruptIsCtrlCGoingDown) {
  auto key = [](const std::string& bytes) {
    return DecodeInput({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, true,
                       false)
        .key;
  };
  EXPECT_TRUE(IsInterrupt(key("\x03")));
  EXPECT_TRUE(IsInterrupt(key("\x1b[99;5u")));
  EXPECT_FALSE(IsInterrupt(key("\x1b[99;5:3u")));  // its release
  EXPECT_FALSE(IsInterrupt(key("\x1b\x03")));      // Ctrl-Alt-C
  EXPECT_FALSE(IsInterrupt(key("c")));
}

// --- the code page on the terminal ------------------------------------------------------

TEST(TerminalCharset, EachByteShowsAsItsCharacterOrGlyph) {
  struct Case {
    std::uint8_t byte;
    std::string utf8;
    std::string latin1;
  };
  const Case cases[] = {
      {'A', "A", "A"},
      {'~', "~", "~"},
      {0xE9, "\xc3\xa9", "\xe9"},   // é
      {0xA0, "\xc2\xa0", "\xa0"},   // no-break space
      {0x80, "\xe2\x82\xac", "?"},  // €
      {0x9B, "\xe2\x80\xba", "?"},  // ›, never the C1 control
      {0x81, "?", "?"},             // undefined in the code page
      {0x00, " ", " "},
      {0x01, "\xe2\x98\xba", "?"},  // ☺
      {0x07, "\xe2\x80\xa2", "?"},  // •
      {0x09, "\xe2\x97\x8b", "?"},  // ○
      {0x0A, "\xe2\x97\x99", "?"},  // ◙
      {0x14, "\xc2\xb6", "\xb6"},   // ¶
      {0x1B, "\xe2\x86\x90", "?"},  // ←, never Esc
      {0x7F, "\xe2\x8c\x82", "?"},  // ⌂
  };
  for (const Case& c : cases) {
    char out[4];
    EXPECT_EQ(std::string(out, EncodeCell(c.byte, true, out)), c.utf8) << int{c.byte};
    EXPECT_EQ(std::string(out, EncodeCell(c.byte, false, out)), c.latin1) << int{c.byte};
  }
}

TEST(TerminalCharset, NoByteCanSendAControlToTheTerminal) {
  for (int byte = 0; byte < 256; ++byte) {
    for (const bool utf8 : {true, false}) {
      char out[4];
      const std::size_t n = EncodeCell(static_cast<std::uint8_t>(byte), utf8, out);
      ASSERT_GE(n, 1U);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(out);
      if (!utf8) {
        ASSERT_EQ(n, 1U);
        EXPECT_TRUE(bytes[0] >= 0xA0 || (bytes[0] >= 0x20 && bytes[0] < 0x7F)) << byte;
        continue;
      }
      char32_t shown = 0;
      ASSERT_EQ(DecodeUtf8(bytes, n, shown), n) << byte;  // well-formed UTF-8
      EXPECT_TRUE(shown >= 0xA0 || (shown >= 0x20 && shown < 0x7F)) << byte;
    }
  }
}

TEST(TerminalCharset, TypedCharactersComeBackAsTheirBytes) {
  for (int byte = 0x20; byte < 0x100; ++byte) {
    const char32_t glyph = GlyphOf(static_cast<std::uint8_t>(byte));
    if (byte == 0x7F || glyph == 0) continue;
    EXPECT_EQ(CodePageByte(glyph), byte) << byte;
  }
  EXPECT_EQ(CodePageByte(0x263A), std::nullopt);
  EXPECT_EQ(CodePageByte(0x0100), std::nullopt);
}

// A typed line as the name to open: in UTF-8 each character in UTF-8 (the character
// typed where the editor kept it, else the code page's character of the cell, or the
// cell's byte where the code page has none); in a single-byte locale the cells' bytes.
TEST(TerminalCharset, TypedLineIsNamedInTheTerminalsEncoding) {
  struct Case {
    std::string cells;
    std::u32string unicode;  // as long as the cells
    std::string utf8;
    std::string latin1;
  };
  const Case cases[] = {
      {"ab.img", {0, 0, 0, 0, 0, 0}, "ab.img", "ab.img"},
      {"a?b",
       {0, U'\u03A9', 0},
       "a\xce\xa9"
       "b",
       "a?b"},
      {"?", {U'\U0001F600'}, "\xf0\x9f\x98\x80", "?"},
      {"\xe9\xfc", {U'\u00E9', 0}, "\xc3\xa9\xc3\xbc", "\xe9\xfc"},
      {"\x80\x9b", {0, 0}, "\xe2\x82\xac\xe2\x80\xba", "\x80\x9b"},  // Alt with keypad codes
      {"\x81\x01\x7f", {0, 0, 0}, "\x81\x01\x7f", "\x81\x01\x7f"},   // no character: the byte
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.cells.size(), c.unicode.size());
    for (const bool utf8 : {true, false}) {
      const std::string& expected = utf8 ? c.utf8 : c.latin1;
      char out[16];
      const std::size_t n =
          TypedName(c.cells.data(), c.unicode.data(), c.cells.size(), utf8, out, sizeof out);
      EXPECT_EQ(std::string(out, n), expected) << Shown(c.cells) << (utf8 ? "" : " (Latin-1)");
      // The length without room for any of it: the editor's measure of the line.
      EXPECT_EQ(TypedName(c.cells.data(), c.unicode.data(), c.cells.size(), utf8, nullptr, 0),
                expected.size());
    }
  }
}

TEST(TerminalCharset, LocaleNamesUtf8) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {"", "", "en_US.utf8", true},
      {nullptr, "de_DE.UTF-8@euro", "C", true},
      {"C", nullptr, "en_US.UTF-8", false},  // LC_ALL decides
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace imgdir::platform::posix
