#include "platform/posix/terminal_keys.hpp"

#include "platform/pc_keyboard.hpp"
#include "platform/posix/terminal_charset.hpp"
#include "platform/posix/terminal_key_table.hpp"

namespace imgdir::platform::posix {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// What a byte that is no character stands for: the replacement character, which the
// code page has no byte for either.
constexpr char32_t kNoCharacter = 0xFFFD;
// A sequence longer than this is no key of any terminal: it is dropped.
constexpr std::size_t kMaxSequence = 64;

// The key gives `code_point`: its byte in the code page, or, where the code page has
// none, no character at all (the line editor takes no key for it).
void SetCharacter(KeyEvent& key, char32_t code_point) {
  const std::optional<std::uint8_t> byte = CodePageByte(code_point);
  key.character = static_cast<char>(byte.value_or(0));
  key.outside_code_page = !byte.has_value();
}

KeyEvent AltOf(KeyEvent key) {
  key.control_state |= keystate::kLeftAlt;
  return key;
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
KeyEvent ControlByteKey(std::uint8_t byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return pc::EnterKey();
    case '\b':
    case 0x7F:
      return pc::BackspaceKey();
    case '\t':
      return pc::TabKey();
    case kEsc:
      return pc::EscapeKey();
    case 0:
      return pc::Key(vk::kSpace, pc::scan::kSpace, 0, keystate::kLeftCtrl);  // Ctrl-Space
    default:
      break;
  }
  // Ctrl with a letter, or with one of \ ] ^ _.
  const char base = byte <= 26 ? static_cast<char>('a' + byte - 1) : "\\]^_"[byte - 28];
  return pc::ControlKey(base, static_cast<char>(byte));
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

DecodedInput KeyDecoded(KeyEvent key, std::size_t length) {
  DecodedInput result;
  result.kind = InputKind::Key;
  result.length = length;
  result.key = key;
  return result;
}

DecodedInput BytesIgnored(std::size_t length) {
  DecodedInput result;
  result.kind = InputKind::Ignored;
  result.length = length;
  return result;
}

DecodedInput NeedMoreBytes() {
  return DecodedInput{};
}

// rxvt's cursor keys with a modifier: CSI with a lower-case letter for Shift, SS3 with
// one for Ctrl.
bool RxvtCursorKey(std::uint8_t final_byte, std::uint32_t modifier, KeyEvent& key) {
  if (final_byte < 'a' || final_byte > 'd') return false;
  if (!LetterKey(static_cast<std::uint8_t>(final_byte - 'a' + 'A'), key)) return false;
  key.control_state |= modifier;
  return true;
}

// A key in the kitty form: CSI code[:shifted[:base]] ; modifiers[:event] ; text u.
DecodedInput KittyKey(const Params& p, std::size_t length, std::uint32_t code) {
  const std::uint32_t state = StateOf(p.Get(1, 0, 1));
  const bool shift = (state & keystate::kShift) != 0;
  const bool ctrl = (state & keystate::kLeftCtrl) != 0;
  KeyEvent key;
  switch (code) {
    case 9:
      key = pc::TabKey();
      if (shift) key.character = 0;  // Shift-Tab has no character
      break;
    case 13:
      key = pc::EnterKey();
      break;
    case 27:
      key = pc::EscapeKey();
      break;
    case 8:
    case 127:
      key = pc::BackspaceKey();
      if (ctrl) key.character = 0x7F;
      break;
    default:
      if (code >= 57344 && code <= 63743) {
        if (!FunctionalKey(code, (state & keystate::kNumLock) != 0, key))
          return BytesIgnored(length);
        break;
      }
      if (code < 0x80 && code >= 0x20) {
        key = pc::LayoutKey(static_cast<char>(code));
        key.control_state = 0;
      }
      if (ctrl && code < 0x80) {
        key.character = ControlOf(code);
      } else if (shift && p.Has(0, 1)) {
        SetCharacter(key, p.Get(0, 1, 0));
      } else if (shift && code >= 'a' && code <= 'z') {
        key.character = static_cast<char>(code - 'a' + 'A');
      } else if (code != 0) {
        SetCharacter(key, code);
      }
      break;
  }
  // The text the key gives, where the terminal tells it.
  if (p.Has(2) && !ctrl) SetCharacter(key, p.Get(2, 0, 0));
  return KeyDecoded(WithModifiers(key, p), length);
}

// CSI (Esc [) and what follows, from `bytes[2]` on.
DecodedInput ControlSequence(std::span<const std::uint8_t> bytes, bool timed_out) {
  const std::size_t n = bytes.size();
  std::size_t i = 2;
  std::uint8_t marker = 0;
  if (i < n && bytes[i] >= '<' && bytes[i] <= '?') marker = bytes[i++];

  // The Linux console's function keys: CSI [ A to CSI [ E.
  if (marker == 0 && i < n && bytes[i] == '[') {
    if (i + 1 >= n) return timed_out ? BytesIgnored(n) : NeedMoreBytes();
    const std::uint8_t letter = bytes[i + 1];
    if (letter >= 'A' && letter <= 'E') return KeyDecoded(pc::FunctionKey(letter - 'A' + 1), i + 2);
    if (letter < 0x20 || letter > 0x7E) return BytesIgnored(i + 1);  // the next key's, not ours
    return BytesIgnored(i + 2);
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
      if (i == 2) return KeyDecoded(AltOf(pc::LayoutKey('[')), 2);
      return BytesIgnored(i);
    }
    if (i >= kMaxSequence) return BytesIgnored(i + 1);
  }
  if (final_byte == 0) {
    if (!timed_out) return NeedMoreBytes();
    if (n == 2) return KeyDecoded(AltOf(pc::LayoutKey('[')), 2);  // Alt-[
    return BytesIgnored(n);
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
    return BytesIgnored(length);
  }
  if (marker != 0) return BytesIgnored(length);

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
      return KeyDecoded(WithModifiers(pc::FunctionKey(3), p), length);
    case 'u':
      return KittyKey(p, length, p.Get(0, 0, 0));
    case 'Z':
      return KeyDecoded(pc::Key(vk::kTab, pc::scan::kTab, 0, keystate::kShift),
                        length);  // Shift-Tab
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
      if (!TildeKey(p.Get(0, 0, 0), key)) return BytesIgnored(length);
      return KeyDecoded(WithModifiers(key, p), length);
    }
    case '^':
    case '$':
    case '@':
      // rxvt: Ctrl, Shift, Ctrl and Shift.
      if (!TildeKey(p.Get(0, 0, 0), key)) return BytesIgnored(length);
      if (final_byte != '$') key.control_state |= keystate::kLeftCtrl;
      if (final_byte != '^') key.control_state |= keystate::kShift;
      return KeyDecoded(key, length);
    default:
      if (!p.Has(0) && RxvtCursorKey(final_byte, keystate::kShift, key)) {
        return KeyDecoded(key, length);
      }
      if (!LetterKey(final_byte, key)) return BytesIgnored(length);
      return KeyDecoded(WithModifiers(key, p), length);
  }
}

// SS3 (Esc O) and a letter; xterm puts modifiers between them as digits.
DecodedInput SingleShift(std::span<const std::uint8_t> bytes, bool timed_out) {
  const std::size_t n = bytes.size();
  std::size_t i = 2;
  std::uint32_t modifiers = 1;
  while (i < n && bytes[i] >= '0' && bytes[i] <= '9') {
    modifiers = bytes[i] - '0';
    if (++i >= kMaxSequence) return BytesIgnored(i);
  }
  if (i >= n) {
    if (!timed_out) return NeedMoreBytes();
    if (n == 2) return KeyDecoded(AltOf(pc::LayoutKey('O')), 2);  // Alt-O
    return BytesIgnored(n);
  }
  if (bytes[i] < 0x20 || bytes[i] > 0x7E) {
    // Not part of the sequence (a control byte, or the next key's Esc): what came
    // before stands alone.
    if (i == 2) return KeyDecoded(AltOf(pc::LayoutKey('O')), 2);
    return BytesIgnored(i);
  }
  KeyEvent key;
  if (i == 2 && RxvtCursorKey(bytes[i], keystate::kLeftCtrl, key)) return KeyDecoded(key, 3);
  if (!LetterKey(bytes[i], key) && !KeypadLetterKey(bytes[i], key)) return BytesIgnored(i + 1);
  key.control_state |= StateOf(modifiers);
  return KeyDecoded(key, i + 1);
}

// One character: a control byte, ASCII, or a character in UTF-8 or Latin-1.
DecodedInput Character(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x20 || lead == 0x7F) return KeyDecoded(ControlByteKey(lead), 1);
  if (lead < 0x80) return KeyDecoded(pc::LayoutKey(static_cast<char>(lead)), 1);
  KeyEvent key;
  if (!utf8) {
    // Latin-1: the C1 range holds no character.
    SetCharacter(key, lead >= 0xA0 ? lead : kNoCharacter);
    return KeyDecoded(key, 1);
  }
  char32_t code_point = 0;
  std::size_t length = DecodeUtf8(bytes.data(), bytes.size(), code_point);
  if (length == 0) {
    if (!timed_out) return NeedMoreBytes();
    length = bytes.size();  // a sequence that never ended
    code_point = kNoCharacter;
  }
  SetCharacter(key, code_point);
  return KeyDecoded(key, length);
}

}  // namespace

DecodedInput DecodeInput(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out) {
  if (bytes.empty()) return NeedMoreBytes();
  if (bytes[0] != kEsc) return Character(bytes, utf8, timed_out);
  if (bytes.size() == 1) return timed_out ? KeyDecoded(pc::EscapeKey(), 1) : NeedMoreBytes();
  switch (bytes[1]) {
    case '[':
      return ControlSequence(bytes, timed_out);
    case 'O':
      return SingleShift(bytes, timed_out);
    case kEsc:
      return KeyDecoded(pc::EscapeKey(), 1);  // the second Esc begins something of its own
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
