// Terminal input as key events: a pure decoder of the bytes that a terminal sends for
// keys (plain text, control bytes, ECMA-48 control sequences in the xterm, VT220,
// rxvt and Linux console forms, and the kitty keyboard protocol), and of its answers
// to the queries that the terminal port makes.
//
// terminal_keys.cpp parses the bytes: what a sequence is, where it ends, which
// modifiers it carries. The keys that sequences name by a number or a letter are rows
// of data in terminal_key_table.cpp, made of the PC keyboard's keys (pc_keyboard.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console_port.hpp"

namespace imgdir::platform::posix {

enum class InputKind : std::uint8_t {
  Incomplete,     // the bytes so far begin something that needs more bytes
  Key,            // a key event
  CursorReport,   // the answer to a cursor position request
  KeyboardFlags,  // the answer to a keyboard protocol query (kitty)
  Ignored,        // a sequence that means nothing here
};

struct DecodedInput {
  InputKind kind = InputKind::Incomplete;
  std::size_t length = 0;  // the bytes it took
  KeyEvent key;            // Key
  std::uint32_t row = 0;   // CursorReport, 1-based
  std::uint32_t column = 0;
  std::uint32_t flags = 0;  // KeyboardFlags
  // Ignored: a sequence longer than any key's, whose rest (parameter and intermediate
  // bytes up to a final byte) is to be dropped as it comes.
  bool rest_follows = false;
};

// Decodes what the bytes at the start of `bytes` stand for. `utf8`: the terminal sends
// text in UTF-8 (otherwise in Latin-1). `timed_out`: nothing has followed these bytes
// within the port's Esc timeout (terminal_input.cpp), so an unfinished sequence stands
// for what it is so far: a lone Esc is the Esc key, Esc with one character is Alt with
// that key, and any other unfinished sequence is dropped. Characters come in the
// Windows-1252 code page; one that it has not comes marked outside the code page. Each
// comes with the character itself (`unicode`), where a name may hold it: in a
// single-byte locale only a character of Latin-1 (any other is then no character).
// Answers come with Esc [ or with the 8-bit CSI (0x9B, in UTF-8 C2 9B); while an answer
// is awaited (`answer_awaited`), also without the Esc. No byte of one becomes a key.
DecodedInput DecodeInput(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out,
                         bool answer_awaited = false);

// Whether a key event is the interrupt key, Ctrl-C.
bool IsInterrupt(const KeyEvent& key);

}  // namespace imgdir::platform::posix
