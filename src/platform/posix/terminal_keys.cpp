#include "platform/posix/terminal_keys.hpp"

#include <string_view>

#include "platform/posix/terminal_charset.hpp"

namespace imgdir::platform::posix {

namespace {

using namespace std::string_view_literals;

constexpr std::uint8_t kEsc = 0x1B;
// A sequence longer than this is no key of any terminal: it is dropped.
constexpr std::size_t kMaxSequence = 64;

// --- the US layout ----------------------------------------------------------------------

// Characters by scan code, from scan code 2 on: unshifted and shifted ('\0' where the
// position has none).
constexpr std::string_view kUnshifted =
    "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./"sv;
constexpr std::string_view kShifted =
    "!@#$%^&*()_+\0\0QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?"sv;
constexpr std::uint16_t kFirstScan = 2;

// The virtual keys of the punctuation keys, by their unshifted character.
std::uint16_t PunctuationKey(char base) {
  switch (base) {
    case ';':
      return 0xBA;
    case '=':
      return 0xBB;
    case ',':
      return 0xBC;
    case '-':
      return 0xBD;
    case '.':
      return 0xBE;
    case '/':
      return 0xBF;
    case '`':
      return 0xC0;
    case '[':
      return 0xDB;
    case '\\':
      return 0xDC;
    case ']':
      return 0xDD;
    case '\'':
      return 0xDE;
    default:
      return 0;
  }
}

// The key that gives an ASCII character on a US keyboard, with Shift where needed; a
// character without a key comes with neither key nor scan code.
KeyEvent AsciiKey(char c) {
  KeyEvent key;
  key.character = c;
  if (c == ' ') {
    key.virtual_key = vk::kSpace;
    key.scan_code = 57;
    return key;
  }
  std::size_t at = kUnshifted.find(c);
  if (at == std::string_view::npos) {
    at = kShifted.find(c);
    if (at == std::string_view::npos || c == '\0') return key;
    key.control_state = keystate::kShift;
  }
  key.scan_code = static_cast<std::uint16_t>(kFirstScan + at);
  const char base = kUnshifted[at];
  if (base >= 'a' && base <= 'z') {
    key.virtual_key = static_cast<std::uint16_t>(base - 'a' + 'A');
  } else if (base >= '0' && base <= '9') {
    key.virtual_key = static_cast<std::uint16_t>(static_cast<unsigned char>(base));
  } else {
    key.virtual_key = PunctuationKey(base);
  }
  return key;
}

KeyEvent Special(std::uint16_t virtual_key, std::uint16_t scan_code, char character,
                 std::uint32_t state = 0) {
  KeyEvent key;
  key.virtual_key = virtual_key;
  key.scan_code = scan_code;
  key.character = character;
  key.control_state = state;
  return key;
}

KeyEvent Enter() {
  return Special(vk::kReturn, 28, '\r');
}
KeyEvent Backspace() {
  return Special(vk::kBack, 14, '\b');
}
KeyEvent Tab() {
  return Special(vk::kTab, 15, '\t');
}
KeyEvent Escape() {
  return Special(vk::kEscape, 1, static_cast<char>(kEsc));
}

KeyEvent AltOf(KeyEvent key) {
  key.control_state |= keystate::kLeftAlt;
  return key;
}

// A grey cursor or editing key.
KeyEvent Grey(std::uint16_t virtual_key, std::uint16_t scan_code) {
  return Special(virtual_key, scan_code, 0, keystate::kEnhanced);
}

// Function key n (1 to 24).
KeyEvent FunctionKey(int n) {
  std::uint16_t scan = 0;
  if (n <= 10) scan = static_cast<std::uint16_t>(58 + n);
  if (n == 11) scan = 87;
  if (n == 12) scan = 88;
  return Special(static_cast<std::uint16_t>(vk::kF1 + n - 1), scan, 0);
}

// Ctrl with an ASCII key: the control character it gives, or 0.
char ControlOf(char32_t base) {
  if (base >= 'a' && base <= 'z') return static_cast<char>(base - 'a' + 1);
  switch (base) {
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    case '^':
    case '~':
      return 30;
    case '_':
      return 31;
    default:
      return 0;
  }
}

// A control byte as the key that gives it.
KeyEvent ControlKey(std::uint8_t byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return Enter();
    case '\b':
    case 0x7F:
      return Backspace();
    case '\t':
      return Tab();
    case kEsc:
      return Escape();
    case 0:
      return Special(vk::kSpace, 57, 0, keystate::kLeftCtrl);  // Ctrl-Space
    default:
      break;
  }
  // Ctrl with a letter, or with one of \ ] ^ _.
  const char base = byte <= 26 ? static_cast<char>('a' + byte - 1) : "\\]^_"[byte - 28];
  KeyEvent key = AsciiKey(base);
  key.character = static_cast<char>(byte);
  key.control_state = keystate::kLeftCtrl;
  return key;
}

// --- control sequence parameters -------------------------------------------------------

constexpr std::size_t kMaxFields = 4;
constexpr std::size_t kMaxSubs = 4;

struct Params {
  std::uint32_t value[kMaxFields][kMaxSubs] = {};
  bool present[kMaxFields][kMaxSubs] = {};
  std::size_t fields = 0;  // fields seen, at least 1 once anything was seen

  [[nodiscard]] std::uint32_t Get(std::size_t field, std::size_t sub,
                                  std::uint32_t otherwise) const {
    if (field >= kMaxFields || sub >= kMaxSubs || !present[field][sub]) return otherwise;
    return value[field][sub];
  }
  [[nodiscard]] bool Has(std::size_t field, std::size_t sub = 0) const {
    return field < kMaxFields && sub < kMaxSubs && present[field][sub];
  }
};

// Modifiers as the xterm and kitty forms carry them: 1 + a bit field.
std::uint32_t StateOf(std::uint32_t modifiers) {
  const std::uint32_t bits = modifiers > 0 ? modifiers - 1 : 0;
  std::uint32_t state = 0;
  if ((bits & 1U) != 0) state |= keystate::kShift;
  if ((bits & 2U) != 0) state |= keystate::kLeftAlt;
  if ((bits & 4U) != 0) state |= keystate::kLeftCtrl;
  if ((bits & 64U) != 0) state |= keystate::kCapsLock;
  if ((bits & 128U) != 0) state |= keystate::kNumLock;
  return state;
}

// Applies the modifiers field (field 1: modifiers, then the event type) to a key.
KeyEvent WithModifiers(KeyEvent key, const Params& p) {
  key.control_state |= StateOf(p.Get(1, 0, 1));
  key.down = p.Get(1, 1, 1) != 3;  // 1 press, 2 repeat, 3 release
  return key;
}

DecodedInput Made(KeyEvent key, std::size_t length) {
  DecodedInput result;
  result.kind = InputKind::Key;
  result.length = length;
  result.key = key;
  return result;
}

DecodedInput Dropped(std::size_t length) {
  DecodedInput result;
  result.kind = InputKind::Ignored;
  result.length = length;
  return result;
}

DecodedInput NeedMore() {
  return DecodedInput{};
}

// The keys of the VT220 form CSI number ~ (and rxvt's ^ $ @ forms).
bool TildeKey(std::uint32_t number, KeyEvent& key) {
  switch (number) {
    case 1:
    case 7:
      key = Grey(vk::kHome, 71);
      return true;
    case 2:
      key = Grey(vk::kInsert, 82);
      return true;
    case 3:
      key = Grey(vk::kDelete, 83);
      return true;
    case 4:
    case 8:
      key = Grey(vk::kEnd, 79);
      return true;
    case 5:
      key = Grey(vk::kPrior, 73);
      return true;
    case 6:
      key = Grey(vk::kNext, 81);
      return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      key = FunctionKey(static_cast<int>(number) - 10);
      return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      key = FunctionKey(static_cast<int>(number) - 11);
      return true;
    case 23:
    case 24:
    case 25:
    case 26:
      key = FunctionKey(static_cast<int>(number) - 12);
      return true;
    case 28:
    case 29:
      key = FunctionKey(static_cast<int>(number) - 13);
      return true;
    case 31:
    case 32:
    case 33:
    case 34:
      key = FunctionKey(static_cast<int>(number) - 14);
      return true;
    case 57427:
      key = Special(vk::kClear, 76, 0);
      return true;  // keypad 5 without Num Lock
    default:
      return false;
  }
}

// The keys of the forms CSI 1 ; modifiers letter and SS3 letter.
bool LetterKey(std::uint8_t final_byte, KeyEvent& key) {
  switch (final_byte) {
    case 'A':
      key = Grey(vk::kUp, 72);
      return true;
    case 'B':
      key = Grey(vk::kDown, 80);
      return true;
    case 'C':
      key = Grey(vk::kRight, 77);
      return true;
    case 'D':
      key = Grey(vk::kLeft, 75);
      return true;
    case 'H':
      key = Grey(vk::kHome, 71);
      return true;
    case 'F':
      key = Grey(vk::kEnd, 79);
      return true;
    case 'E':
      key = Special(vk::kClear, 76, 0);
      return true;
    case 'P':
      key = FunctionKey(1);
      return true;
    case 'Q':
      key = FunctionKey(2);
      return true;
    case 'R':
      key = FunctionKey(3);
      return true;
    case 'S':
      key = FunctionKey(4);
      return true;
    default:
      return false;
  }
}

// rxvt's cursor keys with a modifier: CSI with a lower-case letter for Shift, SS3 with
// one for Ctrl.
bool RxvtCursorKey(std::uint8_t final_byte, std::uint32_t modifier, KeyEvent& key) {
  if (final_byte < 'a' || final_byte > 'd') return false;
  if (!LetterKey(static_cast<std::uint8_t>(final_byte - 'a' + 'A'), key)) return false;
  key.control_state |= modifier;
  return true;
}

// Keypad keys in application keypad mode: SS3 and a letter.
bool KeypadLetterKey(std::uint8_t final_byte, KeyEvent& key) {
  constexpr std::uint16_t kDigitScan[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
  if (final_byte >= 'p' && final_byte <= 'y') {
    const int digit = final_byte - 'p';
    key = Special(static_cast<std::uint16_t>(vk::kNumpad0 + digit), kDigitScan[digit],
                  static_cast<char>('0' + digit), keystate::kNumLock);
    return true;
  }
  switch (final_byte) {
    case 'M':
      key = Special(vk::kReturn, 28, '\r', keystate::kEnhanced);
      return true;
    case 'o':
      key = Special(vk::kDivide, 53, '/', keystate::kEnhanced);
      return true;
    case 'j':
      key = Special(vk::kMultiply, 55, '*');
      return true;
    case 'k':
      key = Special(vk::kAdd, 78, '+');
      return true;
    case 'm':
      key = Special(vk::kSubtract, 74, '-');
      return true;
    case 'n':
      key = Special(vk::kDecimal, 83, '.');
      return true;
    case 'l':
      key = Special(vk::kSeparator, 83, ',');
      return true;
    case 'X':
      key = Special(0, 0, '=');
      return true;
    default:
      return false;
  }
}

// The kitty protocol's numbers for keys that Unicode has no character for.
bool FunctionalKey(std::uint32_t code, bool num_lock, KeyEvent& key) {
  constexpr std::uint16_t kDigitScan[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
  // Without Num Lock a keypad digit is the cursor key printed on it.
  constexpr std::uint16_t kDigitCursorKey[] = {vk::kInsert, vk::kEnd,   vk::kDown,  vk::kNext,
                                               vk::kLeft,   vk::kClear, vk::kRight, vk::kHome,
                                               vk::kUp,     vk::kPrior};
  if (code >= 57399 && code <= 57408) {  // KP_0 to KP_9
    const auto digit = code - 57399;
    if (num_lock) {
      key = Special(static_cast<std::uint16_t>(vk::kNumpad0 + digit), kDigitScan[digit],
                    static_cast<char>('0' + digit));
    } else {
      key = Special(kDigitCursorKey[digit], kDigitScan[digit], 0);
    }
    return true;
  }
  if (code >= 57376 && code <= 57387) {  // F13 to F24
    key = FunctionKey(static_cast<int>(code - 57376 + 13));
    return true;
  }
  switch (code) {
    case 57409:
      key = Special(vk::kDecimal, 83, num_lock ? '.' : 0);
      return true;
    case 57410:
      key = Special(vk::kDivide, 53, '/', keystate::kEnhanced);
      return true;
    case 57411:
      key = Special(vk::kMultiply, 55, '*');
      return true;
    case 57412:
      key = Special(vk::kSubtract, 74, '-');
      return true;
    case 57413:
      key = Special(vk::kAdd, 78, '+');
      return true;
    case 57414:
      key = Special(vk::kReturn, 28, '\r', keystate::kEnhanced);
      return true;
    case 57415:
      key = Special(0, 0, '=');
      return true;
    case 57416:
      key = Special(vk::kSeparator, 83, ',');
      return true;
    case 57417:
      key = Special(vk::kLeft, 75, 0);
      return true;
    case 57418:
      key = Special(vk::kRight, 77, 0);
      return true;
    case 57419:
      key = Special(vk::kUp, 72, 0);
      return true;
    case 57420:
      key = Special(vk::kDown, 80, 0);
      return true;
    case 57421:
      key = Special(vk::kPrior, 73, 0);
      return true;
    case 57422:
      key = Special(vk::kNext, 81, 0);
      return true;
    case 57423:
      key = Special(vk::kHome, 71, 0);
      return true;
    case 57424:
      key = Special(vk::kEnd, 79, 0);
      return true;
    case 57425:
      key = Special(vk::kInsert, 82, 0);
      return true;
    case 57426:
      key = Special(vk::kDelete, 83, 0);
      return true;
    case 57427:
      key = Special(vk::kClear, 76, 0);
      return true;
    case 57358:
      key = Special(vk::kCapital, 58, 0);
      return true;
    case 57359:
      key = Special(vk::kScroll, 70, 0);
      return true;
    case 57360:
      key = Special(vk::kNumLock, 69, 0, keystate::kEnhanced);
      return true;
    case 57361:
      key = Grey(vk::kSnapshot, 55);
      return true;
    case 57362:
      key = Special(vk::kPause, 69, 0);
      return true;
    case 57363:
      key = Grey(vk::kApps, 93);
      return true;
    case 57441:
      key = Special(vk::kShift, 42, 0);
      return true;
    case 57442:
      key = Special(vk::kControl, 29, 0);
      return true;
    case 57443:
      key = Special(vk::kMenu, 56, 0);
      return true;
    case 57444:
      key = Grey(vk::kLeftWin, 91);
      return true;
    case 57447:
      key = Special(vk::kShift, 54, 0);
      return true;
    case 57448:
      key = Grey(vk::kControl, 29);
      return true;
    case 57449:
    case 57453:
      key = Grey(vk::kMenu, 56);
      return true;  // the right Alt, or AltGr
    case 57450:
      key = Grey(vk::kRightWin, 92);
      return true;
    default:
      return false;
  }
}

// A key in the kitty form: CSI code[:shifted[:base]] ; modifiers[:event] ; text u.
DecodedInput KittyKey(const Params& p, std::size_t length, std::uint32_t code) {
  const std::uint32_t state = StateOf(p.Get(1, 0, 1));
  const bool shift = (state & keystate::kShift) != 0;
  const bool ctrl = (state & keystate::kLeftCtrl) != 0;
  KeyEvent key;
  switch (code) {
    case 9:
      key = Tab();
      if (shift) key.character = 0;  // Shift-Tab has no character
      break;
    case 13:
      key = Enter();
      break;
    case 27:
      key = Escape();
      break;
    case 8:
    case 127:
      key = Backspace();
      if (ctrl) key.character = 0x7F;
      break;
    default:
      if (code >= 57344 && code <= 63743) {
        if (!FunctionalKey(code, (state & keystate::kNumLock) != 0, key)) return Dropped(length);
        break;
      }
      if (code < 0x80 && code >= 0x20) {
        key = AsciiKey(static_cast<char>(code));
        key.control_state = 0;
      }
      if (ctrl && code < 0x80) {
        key.character = ControlOf(code);
      } else if (shift && p.Has(0, 1)) {
        key.character = static_cast<char>(CodePageByte(p.Get(0, 1, '?')));
      } else if (shift && code >= 'a' && code <= 'z') {
        key.character = static_cast<char>(code - 'a' + 'A');
      } else if (code != 0) {
        key.character = static_cast<char>(CodePageByte(code));
      }
      break;
  }
  // The text the key gives, where the terminal tells it.
  if (p.Has(2) && !ctrl) key.character = static_cast<char>(CodePageByte(p.Get(2, 0, '?')));
  return Made(WithModifiers(key, p), length);
}

// CSI (Esc [) and what follows, from `bytes[2]` on.
DecodedInput ControlSequence(std::span<const std::uint8_t> bytes, bool timed_out) {
  const std::size_t n = bytes.size();
  std::size_t i = 2;
  std::uint8_t marker = 0;
  if (i < n && bytes[i] >= '<' && bytes[i] <= '?') marker = bytes[i++];

  // The Linux console's function keys: CSI [ A to CSI [ E.
  if (marker == 0 && i < n && bytes[i] == '[') {
    if (i + 1 >= n) return timed_out ? Dropped(n) : NeedMore();
    const std::uint8_t letter = bytes[i + 1];
    if (letter >= 'A' && letter <= 'E') return Made(FunctionKey(letter - 'A' + 1), i + 2);
    if (letter < 0x20 || letter > 0x7E) return Dropped(i + 1);  // the next key's, not ours
    return Dropped(i + 2);
  }

  Params p;
  std::size_t field = 0;
  std::size_t sub = 0;
  std::uint8_t final_byte = 0;
  for (; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (p.fields == 0) p.fields = 1;
      if (field < kMaxFields && sub < kMaxSubs) {
        std::uint32_t& v = p.value[field][sub];
        if (v < 10000000) v = v * 10 + (b - '0');
        p.present[field][sub] = true;
      }
    } else if (b == ':') {
      ++sub;
    } else if (b == ';') {
      ++field;
      sub = 0;
      p.fields = field + 1;
    } else if (b >= 0x20 && b <= 0x2F) {
      // an intermediate byte: no key of ours has one
    } else if (b >= 0x40 && b <= 0x7E) {
      final_byte = b;
      ++i;
      break;
    } else {
      // Not part of a control sequence: what came before stands alone.
      if (i == 2) return Made(AltOf(AsciiKey('[')), 2);
      return Dropped(i);
    }
    if (i >= kMaxSequence) return Dropped(i + 1);
  }
  if (final_byte == 0) {
    if (!timed_out) return NeedMore();
    if (n == 2) return Made(AltOf(AsciiKey('[')), 2);  // Alt-[
    return Dropped(n);
  }
  const std::size_t length = i;

  if (marker == '?') {
    if (final_byte == 'u') {
      DecodedInput result;
      result.kind = InputKind::KeyboardFlags;
      result.length = length;
      result.flags = p.Get(0, 0, 0);
      return result;
    }
    return Dropped(length);
  }
  if (marker != 0) return Dropped(length);

  KeyEvent key;
  switch (final_byte) {
    case 'R':
      if (p.Has(0) && p.Has(1)) {
        DecodedInput result;
        result.kind = InputKind::CursorReport;
        result.length = length;
        result.row = p.Get(0, 0, 1);
        result.column = p.Get(1, 0, 1);
        return result;
      }
      return Made(WithModifiers(FunctionKey(3), p), length);
    case 'u':
      return KittyKey(p, length, p.Get(0, 0, 0));
    case 'Z':
      return Made(Special(vk::kTab, 15, 0, keystate::kShift), length);  // Shift-Tab
    case '~': {
      // xterm's form for keys with modifiers it has no other form for.
      if (p.Get(0, 0, 0) == 27 && p.Has(2)) {
        Params other;
        other.value[0][0] = p.Get(2, 0, 0);
        other.present[0][0] = true;
        other.value[1][0] = p.Get(1, 0, 1);
        other.present[1][0] = true;
        other.fields = 2;
        return KittyKey(other, length, other.value[0][0]);
      }
      if (!TildeKey(p.Get(0, 0, 0), key)) return Dropped(length);
      return Made(WithModifiers(key, p), length);
    }
    case '^':
    case '$':
    case '@':
      // rxvt: Ctrl, Shift, Ctrl and Shift.
      if (!TildeKey(p.Get(0, 0, 0), key)) return Dropped(length);
      if (final_byte != '$') key.control_state |= keystate::kLeftCtrl;
      if (final_byte != '^') key.control_state |= keystate::kShift;
      return Made(key, length);
    default:
      if (!p.Has(0) && RxvtCursorKey(final_byte, keystate::kShift, key)) return Made(key, length);
      if (!LetterKey(final_byte, key)) return Dropped(length);
      return Made(WithModifiers(key, p), length);
  }
}

// SS3 (Esc O) and a letter; xterm puts modifiers between them as digits.
DecodedInput SingleShift(std::span<const std::uint8_t> bytes, bool timed_out) {
  const std::size_t n = bytes.size();
  std::size_t i = 2;
  std::uint32_t modifiers = 1;
  while (i < n && bytes[i] >= '0' && bytes[i] <= '9') {
    modifiers = bytes[i] - '0';
    if (++i >= kMaxSequence) return Dropped(i);
  }
  if (i >= n) {
    if (!timed_out) return NeedMore();
    if (n == 2) return Made(AltOf(AsciiKey('O')), 2);  // Alt-O
    return Dropped(n);
  }
  if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
    // Not part of the sequence (a control byte, or the next key's Esc): what came
    // before stands alone.
    if (i == 2) return Made(AltOf(AsciiKey('O')), 2);
    return Dropped(i);
  }
  KeyEvent key;
  if (i == 2 && RxvtCursorKey(bytes[i], keystate::kLeftCtrl, key)) return Made(key, 3);
  if (!LetterKey(bytes[i], key) && !KeypadLetterKey(bytes[i], key)) return Dropped(i + 1);
  key.control_state |= StateOf(modifiers);
  return Made(key, i + 1);
}

// One character: a control byte, ASCII, or a character in UTF-8 or Latin-1.
DecodedInput Character(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x20 || lead == 0x7F) return Made(ControlKey(lead), 1);
  if (lead < 0x80) return Made(AsciiKey(static_cast<char>(lead)), 1);
  KeyEvent key;
  if (!utf8) {
    // Latin-1: the C1 range holds no character.
    key.character = static_cast<char>(lead >= 0xA0 ? lead : '?');
    return Made(key, 1);
  }
  char32_t code_point = 0;
  std::size_t length = DecodeUtf8(bytes.data(), bytes.size(), code_point);
  if (length == 0) {
    if (!timed_out) return NeedMore();
    length = bytes.size();  // a sequence that never ended
    code_point = '?';
  }
  key.character = static_cast<char>(CodePageByte(code_point));
  return Made(key, length);
}

}  // namespace

DecodedInput DecodeInput(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out) {
  if (bytes.empty()) return NeedMore();
  if (bytes[0] != kEsc) return Character(bytes, utf8, timed_out);
  if (bytes.size() == 1) return timed_out ? Made(Escape(), 1) : NeedMore();
  switch (bytes[1]) {
    case '[':
      return ControlSequence(bytes, timed_out);
    case 'O':
      return SingleShift(bytes, timed_out);
    case kEsc:
      return Made(Escape(), 1);  // the second Esc begins something of its own
    default: {
      // Esc before a character: the character with Alt.
      DecodedInput inner = Character(bytes.subspan(1), utf8, timed_out);
      if (inner.kind != InputKind::Key) return inner;
      inner.key.control_state |= keystate::kLeftAlt;
      inner.length += 1;
      return inner;
    }
  }
}

bool IsInterrupt(const KeyEvent& key) {
  return key.down && key.character == 3 && (key.control_state & keystate::kLeftAlt) == 0;
}

}  // namespace imgdir::platform::posix
