/*
 * Builds key events for ASCII characters on the US layout and converts between control characters
 * and the keys that Ctrl gives them with. LayoutKey finds a character's position in the unshifted
 * or shifted row string, which yields its scan code and, through VirtualKeyOf, its virtual key;
 * ControlKey and ControlByteKey build on it.
 */
#include "platform/pc_keyboard.hpp"

#include <iterator>
#include <string_view>

namespace imgdir::platform::pc {

namespace {

using namespace std::string_view_literals;

// --- the US layout ----------------------------------------------------------------------

// Characters by scan code, from scan code 2 on: unshifted and shifted ('\0' where the
// position has none).
constexpr std::string_view kUnshifted =
    "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./"sv;
// Same positions as kUnshifted, so a character found here takes the scan code and virtual key of
// its unshifted twin: '!' at index 0 is scan 2, the key of '1', with Shift.
constexpr std::string_view kShifted =
    "!@#$%^&*()_+\0\0QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?"sv;
// Index 0 of the row strings is scan code 2: 'q' at index 14 is scan 16.
constexpr std::uint16_t kFirstScan = 2;

// The keys that Ctrl gives the control characters with, by character (none for 0).
constexpr std::string_view kControlBases = "\0abcdefghijklmnopqrstuvwxyz[\\]^_"sv;
static_assert(kControlBases.size() == 0x20);

// The virtual keys of the punctuation keys, by their unshifted character.
constexpr std::string_view kPunctuation = ";=,-./`[\\]'"sv;
constexpr std::uint16_t kPunctuationKey[] = {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
                                             0xC0, 0xDB, 0xDC, 0xDD, 0xDE};
static_assert(std::size(kPunctuationKey) == kPunctuation.size());

std::uint16_t VirtualKeyOf(char base) {
  // Letters give their uppercase code and digits their own code; any other character outside
  // kPunctuation gives 0.
  if (base >= 'a' && base <= 'z') return static_cast<std::uint16_t>(base - 'a' + 'A');
  if (base >= '0' && base <= '9') {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(base));
  }
  const std::size_t at = kPunctuation.find(base);
  return at == std::string_view::npos ? 0 : kPunctuationKey[at];
}

}  // namespace

KeyEvent LayoutKey(char c) {
  KeyEvent key;
  key.character = c;
  if (c == '\0') return key;
  if (c == ' ') {
    key.virtual_key = vk::kSpace;
    key.scan_code = scan::kSpace;
    return key;
  }
  // The unshifted row is tried first; '\0', which marks positions without a key, returned above
  // and never gets here.
  std::size_t at = kUnshifted.find(c);
  if (at == std::string_view::npos) {
    at = kShifted.find(c);
    if (at == std::string_view::npos) return key;
    key.control_state = keystate::kShift;
  }
  key.scan_code = static_cast<std::uint16_t>(kFirstScan + at);
  key.virtual_key = VirtualKeyOf(kUnshifted[at]);
  return key;
}

KeyEvent ControlKey(char base, char character) {
  KeyEvent key = LayoutKey(base);
  key.character = character;
  // Replaces the state, so the Shift that LayoutKey set for a shifted base is dropped.
  key.control_state = keystate::kLeftCtrl;
  return key;
}

KeyEvent ControlByteKey(std::uint8_t byte) {
  switch (byte) {
    case '\b':
      return BackspaceKey();
    case '\t':
      return TabKey();
    case '\r':
      return EnterKey();
    case 0x1B:
      return EscapeKey();
    case 0:
      return Key(vk::kSpace, scan::kSpace, 0, keystate::kLeftCtrl);  // Ctrl-Space
    default:
      break;
  }
  // Bytes from 0x20 on have no base, so LayoutKey('\0') gives no key and only the character and
  // Ctrl are set.
  return ControlKey(ControlBaseOf(byte), static_cast<char>(byte));
}

char ControlCharacterOf(char32_t base) {
  if (base == '~') base = '^';  // the key of ^ and ~ on many terminals' keyboards
  if (base == 0 || base >= 0x80) return '\0';
  const std::size_t at = kControlBases.find(static_cast<char>(base));
  // The position in kControlBases is the character: 'a' gives 1; uppercase letters are not found
  // and give 0.
  return at == std::string_view::npos ? '\0' : static_cast<char>(at);
}

char ControlBaseOf(std::uint8_t byte) {
  return byte < kControlBases.size() ? kControlBases[byte] : '\0';
}

}  // namespace imgdir::platform::pc
