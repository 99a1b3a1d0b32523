// The terminal key decoder over arbitrary byte streams, with arbitrary timing.
//
// Input: one byte of settings (bit 0: the terminal speaks UTF-8, otherwise Latin-1),
// then chunks of the stream as the terminal sends them. Each chunk is a header byte
// and up to 63 bytes (header bits 0-5); header bit 6: the terminal goes quiet after
// the chunk, for longer than the Esc timeout; bit 7: the reader takes the chunk's
// bytes one at a time, decoding after each, as the terminal port does. The stream
// ends quiet.
//
// The reader decodes whatever it holds after each arrival, keeps an unfinished item
// for later, and decodes it as timed out once the terminal goes quiet. Checked for
// every item:
// - an unfinished item takes nothing, is never the answer once the terminal is quiet,
//   and is never longer than the longest sequence a terminal sends: what a reader
//   keeps for later is bounded;
// - a finished item takes at least one byte and no more than there are;
// - a decision once made stands: more bytes after it, or the terminal going quiet,
//   change nothing about it;
// - no item's bytes hide a control byte (C0 or DEL) that may begin another key: such
//   a byte inside a sequence ends it, and only Esc takes one as the key it modifies;
//   a control sequence or single shift holds nothing but bytes 0x20 to 0x7E after
//   its introducer;
// - a key event is well formed: known control-key bits only, a one-byte virtual key
//   and scan code, and a character that the Windows-1252 code page has; text is the
//   character it encodes ("?" for one that the code page lacks, or bytes that are no
//   character), and printable ASCII comes through as itself;
// - at the end every byte of the stream has been taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/posix/terminal_charset.hpp"
#include "platform/posix/terminal_keys.hpp"

namespace imgdir::fuzz {
namespace {

using platform::KeyEvent;
using platform::posix::DecodedInput;
using platform::posix::InputKind;

// No terminal sends a longer sequence; the decoder's bound for what it keeps waiting.
constexpr std::size_t kLongestSequence = 64;
constexpr std::uint32_t kKnownStateBits = 0x1FF;
constexpr std::uint8_t kEsc = 0x1B;

bool Same(const DecodedInput& a, const DecodedInput& b) {
  if (a.kind != b.kind || a.length != b.length) return false;
  switch (a.kind) {
    case InputKind::Key:
      return a.key.down == b.key.down && a.key.virtual_key == b.key.virtual_key &&
             a.key.scan_code == b.key.scan_code && a.key.character == b.key.character &&
             a.key.control_state == b.key.control_state;
    case InputKind::CursorReport:
      return a.row == b.row && a.column == b.column;
    case InputKind::KeyboardFlags:
      return a.flags == b.flags;
    default:
      return true;
  }
}

// Decodes from an exact copy of the bytes, so that a read past them is caught.
DecodedInput Decode(std::span<const std::uint8_t> bytes, bool utf8, bool timed_out) {
  const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
  for (std::size_t k = 0; k < bytes.size(); ++k) copy[k] = bytes[k];
  return platform::posix::DecodeInput({copy.get(), bytes.size()}, utf8, timed_out);
}

// One complete, valid UTF-8 sequence making up all of `bytes`: its code point; -1
// otherwise. Written from the encoding's definition, apart from the decoder's reader.
long WholeUtf8(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return -1;
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  long value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return -1;
  }
  if (bytes.size() != length) return -1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return -1;
    value = (value << 6) | (bytes[k] & 0x3F);
  }
  constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF) return -1;  // overlong, or beyond
  if (value >= 0xD800 && value <= 0xDFFF) return -1;          // a surrogate
  return value;
}

// The Windows-1252 byte of a code point, by the code page's glyphs; -1 when it has none.
int CodePageByteOf(long code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char32_t glyph = platform::posix::GlyphOf(static_cast<std::uint8_t>(byte));
    if (glyph != 0 && static_cast<long>(glyph) == code_point) return byte;
  }
  return -1;
}

bool IsControl(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The text character of a key typed as `text` (its bytes after any Esc).
void CheckText(std::span<const std::uint8_t> text, const KeyEvent& key, bool utf8) {
  const std::uint8_t lead = text[0];
  const auto character = static_cast<std::uint8_t>(key.character);
  if (lead >= 0x20 && lead < 0x7F) {
    FUZZ_CHECK(text.size() == 1);
    FUZZ_CHECK(character == lead);
  } else if (lead >= 0x80 && !utf8) {
    FUZZ_CHECK(text.size() == 1);
    FUZZ_CHECK(key.outside_code_page == (lead < 0xA0));  // C1 holds no character
    FUZZ_CHECK(character == (lead >= 0xA0 ? lead : 0));
    FUZZ_CHECK(key.unicode == (lead >= 0xA0 ? lead : 0U));  // the character, for the name
  } else if (lead >= 0x80) {
    const long code_point = WholeUtf8(text);
    const int expected = code_point < 0 ? -1 : CodePageByteOf(code_point);
    FUZZ_CHECK(key.outside_code_page == (expected < 0));
    FUZZ_CHECK(character == (expected < 0 ? 0 : expected));
    // The character itself, unless it is none that a name holds: no UTF-8, a C1 control,
    // or the replacement character, which stands for no UTF-8.
    const bool named = code_point >= 0xA0 && code_point != 0xFFFD;
    FUZZ_CHECK(key.unicode == (named ? static_cast<char32_t>(code_point) : 0U));
  }
}

void CheckItem(std::span<const std::uint8_t> bytes, const DecodedInput& item, bool utf8) {
  const std::span<const std::uint8_t> taken = bytes.first(item.length);
  for (std::size_t k = 1; k < taken.size(); ++k) {
    if (k == 1 && taken[0] == kEsc) continue;  // Esc with a control byte: Alt with its key
    FUZZ_CHECK(!IsControl(taken[k]));
  }
  if (taken.size() > 2 && taken[0] == kEsc && (taken[1] == '[' || taken[1] == 'O')) {
    // A control sequence, or a single shift: nothing but the bytes that such a
    // sequence is made of (0x20 to 0x7E).
    for (std::size_t k = 2; k < taken.size(); ++k) {
      FUZZ_CHECK(taken[k] >= 0x20 && taken[k] <= 0x7E);
    }
  }
  if (item.kind == InputKind::CursorReport || item.kind == InputKind::KeyboardFlags) {
    FUZZ_CHECK(taken.size() >= 3 && taken[0] == kEsc && taken[1] == '[');
  }
  if (item.kind != InputKind::Key) return;
  const KeyEvent& key = item.key;
  FUZZ_CHECK((key.control_state & ~kKnownStateBits) == 0);
  FUZZ_CHECK(key.virtual_key <= 0xFF);
  FUZZ_CHECK(key.scan_code <= 0xFF);
  const auto character = static_cast<std::uint8_t>(key.character);
  FUZZ_CHECK(character < 0x80 || character >= 0xA0 ||
             platform::posix::GlyphOf(character) != 0);  // the five bytes it leaves undefined
  if (taken[0] != kEsc) {
    CheckText(taken, key, utf8);
    if (taken[0] >= 0x20 && taken[0] != 0x7F) {
      FUZZ_CHECK((key.control_state & platform::keystate::kLeftAlt) == 0);
    }
  } else if (taken.size() >= 2 && taken[1] != '[' && taken[1] != 'O' && taken[1] != kEsc) {
    CheckText(taken.subspan(1), key, utf8);
    FUZZ_CHECK((key.control_state & platform::keystate::kLeftAlt) != 0);
  }
}

struct Reader {
  bool utf8 = false;
  std::vector<std::uint8_t> stream;  // every byte the terminal sends, in order
  std::size_t arrived = 0;           // of them, the bytes that have come so far
  std::size_t taken = 0;             // of those, the bytes that items took

  [[nodiscard]] std::span<const std::uint8_t> Held() const {
    return {stream.data() + taken, arrived - taken};
  }

  // Decodes what is held, as far as it goes; `quiet`: nothing more is coming for now.
  void Drain(bool quiet) {
    while (taken < arrived) {
      const std::span<const std::uint8_t> held = Held();
      const DecodedInput item = Decode(held, utf8, false);
      if (item.kind == InputKind::Incomplete) {
        FUZZ_CHECK(item.length == 0);
        FUZZ_CHECK(held.size() <= kLongestSequence);
        if (!quiet) return;  // kept for later
        const DecodedInput timed_out = Decode(held, utf8, true);
        FUZZ_CHECK(timed_out.kind != InputKind::Incomplete);
        Take(held, timed_out);
        continue;
      }
      // The terminal going quiet changes nothing about a finished item.
      FUZZ_CHECK(Same(Decode(held, utf8, true), item));
      // Nor do the bytes that follow it, whenever they come.
      const std::span<const std::uint8_t> with_the_rest(stream.data() + taken,
                                                        stream.size() - taken);
      if (with_the_rest.size() > held.size()) {
        FUZZ_CHECK(Same(Decode(with_the_rest, utf8, false), item));
      }
      Take(held, item);
    }
  }

  void Take(std::span<const std::uint8_t> held, const DecodedInput& item) {
    FUZZ_CHECK(item.length >= 1);
    FUZZ_CHECK(item.length <= held.size());
    CheckItem(held, item, utf8);
    taken += item.length;
  }
};

}  // namespace
}  // namespace imgdir::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace imgdir::fuzz;
  if (size == 0) return 0;
  Reader reader;
  reader.utf8 = (data[0] & 1U) != 0;

  struct Chunk {
    std::size_t end;  // in the stream
    bool quiet_after;
    bool byte_by_byte;
  };
  std::vector<Chunk> chunks;
  std::size_t at = 1;
  while (at < size) {
    const std::uint8_t header = data[at++];
    const std::size_t count = std::min<std::size_t>(header & 0x3FU, size - at);
    reader.stream.insert(reader.stream.end(), data + at, data + at + count);
    at += count;
    chunks.push_back({reader.stream.size(), (header & 0x40U) != 0, (header & 0x80U) != 0});
  }

  for (const Chunk& chunk : chunks) {
    if (chunk.byte_by_byte) {
      while (reader.arrived < chunk.end) {
        ++reader.arrived;
        reader.Drain(false);
      }
    } else {
      reader.arrived = chunk.end;
      reader.Drain(false);
    }
    if (chunk.quiet_after) reader.Drain(true);
  }
  reader.Drain(true);
  FUZZ_CHECK(reader.taken == reader.stream.size());
  return 0;
}
