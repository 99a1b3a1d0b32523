#include "platform/posix/terminal_keys.hpp"

#include <optional>

#include "platform/pc_keyboard.hpp"
#include "platform/posix/terminal_charset.hpp"
#include "platform/posix/terminal_key_table.hpp"

namespace imgdir::platform::posix {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// A sequence longer than this is no key of any terminal: it is dropped.
constexpr std::size_t kMaxSequence = 64;

// The key gives `code_point`: its byte in the code page (none where the code page has
// no byte for it), and the character itself, for the name typed.
void SetCharacter(KeyEvent& key, char32_t code_point) {
  const std::optional<std::uint8_t> byte = CodePageByte(code_point);
  key.character = static_cast<char>(byte.value_or(0));
  key.outside_code_page = !byte.has_value();
  key.unicode = NameCharacter(code_point) ? code_point : 0;
}

KeyEvent AltOf(KeyEvent key) {
  key.control_state |= keystate::kLeftAlt;
  return key;
}

// A control byte as the key that gives it. A terminal's Enter may send LF and its
// Backspace DEL.
KeyEvent ControlByteKey(std::uint8_t byte) {
  if (byte == '\n') return pc::EnterKey();
  if (byte == 0x7F) return pc::BackspaceKey();
  return pc::ControlByteKey(byte);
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

// The modifiers field of a key's sequence: the modifiers, then the event type.
struct Modifiers {
  std::uint32_t value = 1;  // 1 + the bit field
  std::uint32_t event = 1;  // 1 press, 2 repeat, 3 release
};

Modifiers ModifiersOf(const Params& p) {
  return {p.Get(1, 0, 1), p.Get(1, 1, 1)};
}

KeyEvent WithModifiers(KeyEvent key, Modifiers modifiers) {
  key.control_state |= StateOf(modifiers.value);
  key.down = modifiers.event != 3;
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

// A sequence longer than any key's: what came so far is dropped, and so is its rest.
DecodedInput OverlongIgnored(std::size_t length) {
  DecodedInput result = BytesIgnored(length);
  result.rest_follows = true;
  return result;
}

DecodedInput NeedMoreBytes() {
  return DecodedInput{};
}

// What a kitty key's sequence tells beside its code, where the terminal tells it.
struct KittyText {
  std::optional<std::uint32_t> shifted;  // the key's code with Shift
  std::optional<std::uint32_t> text;     // the text the key gives
};

// The key and character of a key of the kitty form that is no functional key.
void KittyCharacterKey(std::uint32_t code, std::uint32_t state, const KittyText& told,
                       KeyEvent& key) {
  const bool shift = (state & keystate::kShift) != 0;
  if (code < 0x80 && code >= 0x20) {
    key = pc::LayoutKey(static_cast<char>(code));
    key.control_state = 0;
  }
  if ((state & keystate::kLeftCtrl) != 0 && code < 0x80) {
    key.character = pc::ControlCharacterOf(code);
  } else if (shift && told.shifted) {
    SetCharacter(key, *told.shifted);
  } else if (shift && code >= 'a' && code <= 'z') {
    key.character = static_cast<char>(code - 'a' + 'A');
  } else if (code != 0) {
    SetCharacter(key, code);
  }
}

// A key in the kitty form: CSI code[:shifted[:base]] ; modifiers[:event] ; text u.
DecodedInput KittyKey(std::uint32_t code, Modifiers modifiers, const KittyText& told,
                      std::size_t length) {
  const std::uint32_t state = StateOf(modifiers.value);
  const bool ctrl = (state & keystate::kLeftCtrl) != 0;
  KeyEvent key;
  switch (code) {
    case 9:
      key = pc::TabKey();
      if ((state & keystate::kShift) != 0) key.character = 0;  // Shift-Tab has no character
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
      KittyCharacterKey(code, state, told, key);
      break;
  }
  if (told.text && !ctrl) SetCharacter(key, *told.text);
  return KeyDecoded(WithModifiers(key, modifiers), length);
}

// --- control sequences: CSI (Esc [), parsed, then taken by its final byte ----------------

// A control sequence taken apart: CSI, a marker byte (< = > ?), the parameters, the
// final byte. CSI is Esc [ (`escape_form`: alone it is Alt-[), or in the answers of a
// terminal that sends them in 8 bits the byte 0x9B (in UTF-8, C2 9B); `start` follows it.
struct Sequence {
  std::size_t start = 2;
  bool escape_form = true;
  std::uint8_t marker = 0;
  Params params;
  std::uint8_t final_byte = 0;
  std::size_t length = 0;  // the bytes it took, CSI included
};

// The Linux console's function keys: CSI [ A to CSI [ E; `i` is at the second '['.
DecodedInput LinuxConsoleKey(std::span<const std::uint8_t> bytes, std::size_t i, bool timed_out) {
  const std::size_t n = bytes.size();
  if (i + 1 >= n) return timed_out ? BytesIgnored(n) : NeedMoreBytes();
  const std::uint8_t letter = bytes[i + 1];
  if (letter >= 'A' && letter <= 'E') return KeyDecoded(pc::FunctionKey(letter - 'A' + 1), i + 2);
  if (letter < 0x20 || letter > 0x7E) return BytesIgnored(i + 1);  // the next key's, not ours
  return BytesIgnored(i + 2);
}

// Adds one parameter byte (a digit, ':' or ';') to `p`.
void AddParameterByte(std::uint8_t b, Params& p, std::size_t& field, std::size_t& sub) {
  if (b == ':') {
    ++sub;
  } else if (b == ';') {
    ++field;
    sub = 0;
    p.fields = field + 1;
  } else {
    if (p.fields == 0) p.fields = 1;
    if (field < kMaxFields && sub < kMaxSubs) {
      std::uint32_t& v = p.value[field][sub];
      if (v < 10000000) v = v * 10 + (b - '0');
      p.present[field][sub] = true;
    }
  }
}

// Takes a control sequence apart. Gives nothing when `seq` holds a whole sequence, or
// what the bytes stand for when they are no whole sequence of parameters and a final
// byte: an unfinished one, one that another byte broke off, the Linux console's keys.
std::optional<DecodedInput> ParseSequence(std::span<const std::uint8_t> bytes, bool timed_out,
                                          Sequence& seq) {
  const std::size_t n = bytes.size();
  std::size_t i = seq.start;
  if (i < n && bytes[i] >= '<' && bytes[i] <= '?') seq.marker = bytes[i++];
  if (seq.marker == 0 && i < n && bytes[i] == '[' && seq.escape_form) {
    return LinuxConsoleKey(bytes, i, timed_out);
  }
  std::size_t field = 0;
  std::size_t sub = 0;
  for (; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if ((b >= '0' && b <= '9') || b == ':' || b == ';') {
      AddParameterByte(b, seq.params, field, sub);
    } else if (b >= 0x40 && b <= 0x7E) {
      seq.final_byte = b;
      seq.length = i + 1;
      return std::nullopt;
    } else if (b < 0x20 || b > 0x2F) {
      // Not part of a control sequence: what came before stands alone.
      if (i == seq.start && seq.escape_form) return KeyDecoded(AltOf(pc::LayoutKey('[')), 2);
      return BytesIgnored(i);
    }  // else an intermediate byte: no key of ours has one
    if (i >= kMaxSequence) return OverlongIgnored(i + 1);
  }
  if (!timed_out) return NeedMoreBytes();
  if (n == seq.start && seq.escape_form) return KeyDecoded(AltOf(pc::LayoutKey('[')), 2);  // Alt-[
  return BytesIgnored(n);
}

// CSI row ; column R answers a cursor position request; without both it is F3.
DecodedInput CursorReportOrF3(const Sequence& seq) {
  const Params& p = seq.params;
  if (!p.Has(0) || !p.Has(1)) {
    return KeyDecoded(WithModifiers(pc::FunctionKey(3), ModifiersOf(p)), seq.length);
  }
  DecodedInput result;
  result.kind = InputKind::CursorReport;
  result.length = seq.length;
  result.row = p.Get(0, 0, 1);
  result.column = p.Get(1, 0, 1);
  return result;
}

// CSI number ~, and xterm's CSI 27 ; modifiers ; code ~ for keys with modifiers it has
// no other form for.
DecodedInput TildeSequence(const Sequence& seq) {
  const Params& p = seq.params;
  if (p.Get(0, 0, 0) == 27 && p.Has(2)) {
    return KittyKey(p.Get(2, 0, 0), Modifiers{p.Get(1, 0, 1), 1}, KittyText{}, seq.length);
  }
  KeyEvent key;
  if (!TildeKey(p.Get(0, 0, 0), key)) return BytesIgnored(seq.length);
  return KeyDecoded(WithModifiers(key, ModifiersOf(p)), seq.length);
}

// rxvt's CSI number ^, $ and @: the key with Ctrl, Shift, Ctrl and Shift.
DecodedInput RxvtModifiedKey(const Sequence& seq) {
  KeyEvent key;
  if (!TildeKey(seq.params.Get(0, 0, 0), key)) return BytesIgnored(seq.length);
  if (seq.final_byte != '$') key.control_state |= keystate::kLeftCtrl;
  if (seq.final_byte != '^') key.control_state |= keystate::kShift;
  return KeyDecoded(key, seq.length);
}

// A whole control sequence, by its marker and final byte.
DecodedInput TakeSequence(const Sequence& seq) {
  const Params& p = seq.params;
  if (seq.marker == '?' && seq.final_byte == 'u') {
    DecodedInput result;
    result.kind = InputKind::KeyboardFlags;
    result.length = seq.length;
    result.flags = p.Get(0, 0, 0);
    return result;
  }
  if (seq.marker != 0) return BytesIgnored(seq.length);
  KeyEvent key;
  switch (seq.final_byte) {
    case 'R':
      return CursorReportOrF3(seq);
    case 'u': {
      KittyText told;
      if (p.Has(0, 1)) told.shifted = p.Get(0, 1, '?');
      if (p.Has(2)) told.text = p.Get(2, 0, '?');
      return KittyKey(p.Get(0, 0, 0), ModifiersOf(p), told, seq.length);
    }
    case 'Z':
      return KeyDecoded(pc::Key(vk::kTab, pc::scan::kTab, 0, keystate::kShift),
                        seq.length);  // Shift-Tab
    case '~':
      return TildeSequence(seq);
    case '^':
    case '$':
    case '@':
      return RxvtModifiedKey(seq);
    default:
      if (!p.Has(0) && RxvtCursorKey(seq.final_byte, keystate::kShift, key)) {
        return KeyDecoded(key, seq.length);
      }
      if (!LetterKey(seq.final_byte, key)) return BytesIgnored(seq.length);
      return KeyDecoded(WithModifiers(key, ModifiersOf(p)), seq.length);
  }
}

// CSI and what follows, from `bytes[start]` on.
DecodedInput ControlSequence(std::span<const std::uint8_t> bytes, bool timed_out,
                             std::size_t start = 2, bool escape_form = true) {
  Sequence seq;
  seq.start = start;
  seq.escape_form = escape_form;
  if (std::optional<DecodedInput> decided = ParseSequence(bytes, timed_out, seq)) return *decided;
  return TakeSequence(seq);
}

// The 8-bit CSI: 0x9B, in UTF-8 C2 9B. No key sends it, and no text holds it (in
// Latin-1 and UTF-8 alike it is a C1 control); a terminal may send its answers with it.
// 0 when `bytes` begin otherwise, or too early to tell.
std::size_t EightBitCsiLength(std::span<const std::uint8_t> bytes, bool utf8) {
  constexpr std::uint8_t kCsi = 0x9B;
  constexpr std::uint8_t kC1Lead = 0xC2;  // the UTF-8 lead byte of U+0080 to U+00BF
  if (bytes[0] == kCsi) return 1;
  if (utf8 && bytes[0] == kC1Lead && bytes.size() > 1 && bytes[1] == kCsi) return 2;
  return 0;
}

// An answer that lost its Esc on the way: [ row ; column R, or [ ? flags u. Only while
// an answer is awaited; otherwise, and when the bytes are no answer, nothing.
std::optional<DecodedInput> AnswerWithoutEscape(std::span<const std::uint8_t> bytes,
                                                bool timed_out) {
  if (bytes[0] != '[') return std::nullopt;
  const DecodedInput answer = ControlSequence(bytes, timed_out, 1, false);
  if (answer.kind == InputKind::CursorReport || answer.kind == InputKind::KeyboardFlags ||
      answer.kind == InputKind::Incomplete) {
    return answer;
  }
  return std::nullopt;
}

// SS3 (Esc O) and a letter; xterm puts modifiers between them as digits.
DecodedInput SingleShift(std::span<const std::uint8_t> bytes, bool timed_out) {
  const std::size_t n = bytes.size();
  std::size_t i = 2;
  std::uint32_t modifiers = 1;
  while (i < n && bytes[i] >= '0' && bytes[i] <= '9') {
    modifiers = bytes[i] - '0';
    if (++i >= kMaxSequence) return OverlongIgnored(i);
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
    SetCharacter(key, lead >= 0xA0 ? lead : kReplacementCharacter);
    return KeyDecoded(key, 1);
  }
  char32_t code_point = 0;
  std::size_t length = DecodeUtf8(bytes.data(), bytes.size(), code_point);
  if (length == 0) {
    if (!timed_out) return NeedMoreBytes();
    length = bytes.size();  // a sequence that never ended
    code_point = kReplacementCharacter;
  }
  SetCharacter(key, code_point);
  return KeyDecoded(key, length);
}

DecodedInput DecodeAny(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out,
                       bool answer_awaited) {
  if (bytes.empty()) return NeedMoreBytes();
  if (const std::size_t csi = EightBitCsiLength(bytes, utf8); csi > 0) {
    return ControlSequence(bytes, timed_out, csi, false);
  }
  if (answer_awaited) {
    if (std::optional<DecodedInput> answer = AnswerWithoutEscape(bytes, timed_out)) return *answer;
  }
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

}  // namespace

DecodedInput DecodeInput(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out,
                         bool answer_awaited) {
  DecodedInput decoded = DecodeAny(bytes, utf8, timed_out, answer_awaited);
  if (!utf8 && decoded.kind == InputKind::Key) KeepToLatin1(decoded.key);
  return decoded;
}

bool IsInterrupt(const KeyEvent& key) {
  return key.down && key.character == 3 && (key.control_state & keystate::kLeftAlt) == 0;
}

}  // namespace imgdir::platform::posix
