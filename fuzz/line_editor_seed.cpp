// Writes an input of the line-editor fuzz target (fuzz/line_editor_fuzz.cpp) from
// settings and key names, so that a seed for a new key is written, not hand-encoded:
//
//   fuzz_replay --write-seed line_editor OUT [SETTING...] KEY...
//
// The key events are the PC keyboard's (platform/pc_keyboard.hpp), as the ports make
// them: a letter comes with its virtual key and scan code, a grey cursor key as an
// enhanced key, Ctrl with a letter as the control character.
#include "line_editor_seed.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_port.hpp"
#include "platform/pc_keyboard.hpp"

namespace imgdir::fuzz {
namespace {

namespace pc = platform::pc;
namespace vk = platform::vk;
namespace ks = platform::keystate;
using platform::KeyEvent;

// Printed on any argument error; the value in parentheses after each setting is the default that
// WriteLineEditorSeed starts from.
constexpr char kHelp[] =
    "fuzz_replay --write-seed line_editor OUT [SETTING...] KEY...\n"
    "settings (each once at most, before the keys):\n"
    "  width=N height=N         the screen buffer, 1 to 40 by 1 to 20 (40, 20)\n"
    "  window=L,T,R,B           the window inside it (the whole buffer)\n"
    "  cursor=C,R               the cursor's start, inside the window (0,0)\n"
    "  attribute=N              the attribute in force (30)\n"
    "  fail=KIND,NTH            the console call to fail, and which of its calls (none)\n"
    "  prompt=TEXT              up to 23 bytes (Filename:)\n"
    "keys, each a key pressed (up:NAME its release):\n"
    "  text:STRING              each character as typed on the US layout\n"
    "  Enter KeypadEnter Backspace Tab Esc KeypadSlash Home End Left Right Up Down\n"
    "  Insert Delete PageUp PageDown F1 ... F12\n"
    "  Ctrl+LETTER, and Shift+, Ctrl+, Alt+ before a named key\n"
    "  Alt+KPDIGITS             Alt held over keypad digits, then released\n"
    "  raw:VK,SCAN,CHAR,STATE   any key event\n";

// A name matched exactly, case included, against what is left of an argument once its modifiers
// are peeled off.
struct NamedKey {
  const char* name;
  KeyEvent event;
};

// Only the keys that need no building; text:, raw:, Alt+KP, Ctrl+LETTER and F1 to F12 are handled
// by AddKey itself. The names are distinct, so a lookup yields at most one event.
const NamedKey kNamedKeys[] = {
    {"Enter", pc::EnterKey()},
    {"KeypadEnter", pc::KeypadEnterKey()},
    {"Backspace", pc::BackspaceKey()},
    {"Tab", pc::TabKey()},
    {"Esc", pc::EscapeKey()},
    {"KeypadSlash", pc::KeypadSlashKey()},
    {"Home", pc::EnhancedKey(vk::kHome, pc::scan::kHome)},
    {"End", pc::EnhancedKey(vk::kEnd, pc::scan::kEnd)},
    {"Left", pc::EnhancedKey(vk::kLeft, pc::scan::kLeft)},
    {"Right", pc::EnhancedKey(vk::kRight, pc::scan::kRight)},
    {"Up", pc::EnhancedKey(vk::kUp, pc::scan::kUp)},
    {"Down", pc::EnhancedKey(vk::kDown, pc::scan::kDown)},
    {"Insert", pc::EnhancedKey(vk::kInsert, pc::scan::kInsert)},
    {"Delete", pc::EnhancedKey(vk::kDelete, pc::scan::kDelete)},
    {"PageUp", pc::EnhancedKey(vk::kPrior, pc::scan::kPageUp)},
    {"PageDown", pc::EnhancedKey(vk::kNext, pc::scan::kPageDown)},
};

// Numbers separated by commas, each within [0, 65535]; false when the text is not so.
bool Numbers(std::string_view text, std::vector<unsigned>& out, std::size_t count) {
  // Each item must be plain digits: a sign, an empty item or a trailing comma fails, and the count
  // must match exactly. For example, "2,1,10,5" with count 4 gives {2, 1, 10, 5}, while "2,1,10"
  // fails.
  out.clear();
  while (true) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || value > 0xFFFFU) return false;
    out.push_back(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) return out.size() == count;
    if (text.front() != ',') return false;
    text.remove_prefix(1);
  }
}

// The events of one key name, appended to `keys`; false for a name it does not know.
bool AddKey(std::string_view name, std::vector<KeyEvent>& keys) {
  // The release flag is applied to every event built below, except in the Alt+KP branch, which
  // returns with its own presses and releases.
  const bool release = name.substr(0, 3) == "up:";
  if (release) name.remove_prefix(3);
  std::vector<KeyEvent> events;
  std::vector<unsigned> n;
  std::uint32_t state = 0;
  if (name.substr(0, 5) == "text:") {
    // One event per character, so "text:ab" gives two presses.
    for (const char c : name.substr(5)) events.push_back(pc::LayoutKey(c));
  } else if (name.substr(0, 4) == "raw:" && Numbers(name.substr(4), n, 4)) {
    // The character keeps only its low byte. The state is capped at 65535 by Numbers, and the
    // target reads only two bytes of it anyway.
    events.push_back(pc::Key(static_cast<std::uint16_t>(n[0]), static_cast<std::uint16_t>(n[1]),
                             static_cast<char>(n[2]), n[3]));
  } else if (name.substr(0, 6) == "Alt+KP" && name.size() > 6) {
    // The model collects a keypad digit only on its press, and it delivers the code on Alt's
    // release. For example, Alt+KP65 gives six events: Alt down, 6 down and up, 5 down and up, Alt
    // up, which the model turns into the character 65.
    const KeyEvent alt = pc::Key(vk::kMenu, pc::scan::kAlt, 0, ks::kLeftAlt);
    keys.push_back(alt);
    for (const char digit : name.substr(6)) {
      if (digit < '0' || digit > '9') return false;
      const auto d = static_cast<std::size_t>(digit - '0');
      KeyEvent key = pc::Key(static_cast<std::uint16_t>(vk::kNumpad0 + d),
                             pc::kKeypadDigits[d].scan_code, digit, ks::kLeftAlt | ks::kNumLock);
      keys.push_back(key);
      key.down = false;
      keys.push_back(key);
    }
    KeyEvent up = alt;
    up.down = false;
    up.control_state = 0;
    keys.push_back(up);
    return true;
  } else {
    // Each "X+" prefix is removed in turn, so "Ctrl+Shift+Tab" leaves "Tab" with both bits set. An
    // unknown modifier rejects the name.
    for (; name.find('+') != std::string_view::npos; name.remove_prefix(name.find('+') + 1)) {
      const std::string_view modifier = name.substr(0, name.find('+'));
      if (modifier == "Shift") {
        state |= ks::kShift;
      } else if (modifier == "Ctrl") {
        state |= ks::kLeftCtrl;
      } else if (modifier == "Alt") {
        state |= ks::kLeftAlt;
      } else {
        return false;
      }
    }
    // Only Ctrl alone with a single character becomes a control character; the character is
    // lowercased by setting bit 5, so "Ctrl+G" uses 'g'. Clearing the state stops the loop below
    // from adding Ctrl again. With any other modifier, a single letter finds no named key and is
    // rejected.
    if (state == ks::kLeftCtrl && name.size() == 1) {
      const char letter = static_cast<char>(name[0] | 0x20);
      events.push_back(pc::ControlKey(letter, pc::ControlCharacterOf(letter)));
      state = 0;
    } else if (name.size() > 1 && name[0] == 'F' && Numbers(name.substr(1), n, 1) && n[0] >= 1 &&
               n[0] <= 12) {
      // "F0", "F13" and a bare "F" all fall through and are rejected.
      events.push_back(pc::FunctionKey(static_cast<int>(n[0])));
    } else {
      for (const NamedKey& key : kNamedKeys) {
        if (name == key.name) events.push_back(key.event);
      }
    }
  }
  if (events.empty()) return false;
  // The modifier bits are added to whatever the builder set, and the press or release is decided
  // here, whatever the builder gave.
  for (KeyEvent event : events) {
    event.control_state |= state;
    event.down = !release;
    keys.push_back(event);
  }
  return true;
}

}  // namespace

// argv[0] is the output path and the arguments follow it. Settings come first; the first argument
// that is a key (no '=', or a ':' before it) switches to keys, and every later argument is read as
// a key.
int WriteLineEditorSeed(int argc, char** argv) {
  if (argc < 1) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  // The 13 setting bytes, as the target reads them (see its head comment).
  unsigned width = 40;
  unsigned height = 20;
  // Left empty so that the default can be filled in after the loop, from the final width and
  // height.
  std::vector<unsigned> window;
  std::vector<unsigned> cursor = {0, 0};
  std::vector<unsigned> fail;
  unsigned attribute = 30;
  std::string prompt = "Filename:";
  std::vector<KeyEvent> keys;
  std::vector<unsigned> n;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    const std::size_t equals = arg.find('=');
    const std::string_view key = arg.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? "" : arg.substr(equals + 1);
    bool good = true;
    // For example, "prompt=a:b" is a setting, because the part before '=' holds no colon, but
    // "text:x=y" is a key.
    if (!keys.empty() || equals == std::string_view::npos || key.find(':') != key.npos) {
      good = AddKey(arg, keys);
    } else if (key == "width" || key == "height" || key == "attribute") {
      good = Numbers(value, n, 1);
      if (good) (key == "width" ? width : key == "height" ? height : attribute) = n[0];
    } else if (key == "window") {
      good = Numbers(value, window, 4);
    } else if (key == "cursor") {
      good = Numbers(value, cursor, 2);
    } else if (key == "fail") {
      // NTH starts at 1, because the target adds 1 to the byte it reads.
      good = Numbers(value, fail, 2) && fail[1] >= 1;
    } else if (key == "prompt") {
      prompt = value;
    } else {
      good = false;
    }
    if (!good) {
      std::fprintf(stderr, "fuzz_replay --write-seed: not a setting or key: %s\n%s", argv[k],
                   kHelp);
      return 2;
    }
  }
  // Filled after parsing, so the order of width=, height= and window= does not matter.
  if (window.empty()) window = {0, 0, width - 1, height - 1};
  const unsigned left = window[0];
  const unsigned top = window[1];
  const unsigned right = window[2];
  const unsigned bottom = window[3];
  // These ranges are the ones the target can decode back. left > right is tested before right -
  // left is used, so the unsigned difference cannot wrap. The cursor is measured from the window's
  // top left corner.
  if (width < 1 || width > 40 || height < 1 || height > 20 || left > right || right >= width ||
      top > bottom || bottom >= height || cursor[0] > right - left || cursor[1] > bottom - top ||
      prompt.size() > 23 || attribute > 0xFFFFU || (!fail.empty() && fail[1] > 64)) {
    std::fprintf(stderr, "fuzz_replay --write-seed: settings out of range\n%s", kHelp);
    return 2;
  }
  std::string bytes;
  auto put = [&bytes](unsigned byte) { bytes.push_back(static_cast<char>(byte & 0xFFU)); };
  // Each byte is written so that the target's modulo arithmetic returns the setting. For example,
  // width 40 with window 2,1,10,5 on 20 rows gives 39, 19, 2, 8, 1, 4, and the target computes
  // right = 2 + 8 % 38 = 10 and bottom = 1 + 4 % 19 = 5.
  for (const unsigned setting :
       {width - 1, height - 1, left, right - left, top, bottom - top, cursor[0], cursor[1]}) {
    put(setting);
  }
  // The attribute is written low byte first, as the target assembles it.
  put(attribute);
  put(attribute >> 8);
  put(fail.empty() ? 31 : fail[0]);  // a kind of 9 or more (modulo 32) fails nothing
  // NTH 64 is written as 63, which 1 + 63 % 64 turns back into 64.
  put(fail.empty() ? 0 : fail[1] - 1);
  // At most 23, so the target's length % 24 gives the same length back.
  put(static_cast<unsigned>(prompt.size()));
  bytes += prompt;
  // There are eight bytes per event, in the target's order, with 16-bit fields written low byte
  // first; only the low 16 bits of the control state survive.
  for (const KeyEvent& event : keys) {
    put((event.down ? 0U : 1U) | (event.outside_code_page ? 2U : 0U));
    put(event.virtual_key);
    put(event.virtual_key >> 8U);
    put(event.scan_code);
    put(event.scan_code >> 8U);
    put(static_cast<unsigned char>(event.character));
    put(event.control_state);
    put(event.control_state >> 8U);
  }
  // The file is opened in binary mode so the bytes are written unchanged. fclose is checked too,
  // since a buffered write can fail only on close.
  std::FILE* out = std::fopen(argv[0], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "fuzz_replay --write-seed: cannot write %s\n", argv[0]);
    return 2;
  }
  std::printf("wrote %s: %zu key events\n", argv[0], keys.size());
  return 0;
}

}  // namespace imgdir::fuzz
