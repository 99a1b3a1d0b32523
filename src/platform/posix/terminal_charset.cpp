/*
 * Converts between the tool's Windows-1252 bytes and what a terminal shows or sends. GlyphOf
 * chooses a character for each byte: PC glyphs for 0x00–0x1F and 0x7F, the kHighControls table for
 * 0x80–0x9F, and Latin-1 for everything else. EncodeCell then writes that character as UTF-8 or as
 * one Latin-1 byte. For input, DecodeUtf8 reads typed sequences, CodePageByte and NameCharacter
 * judge typed characters, and TypedName rebuilds a name's bytes. The forward and reverse paths
 * share kHighControls, and LocaleIsUtf8 chooses which terminal encoding applies.
 */
#include "platform/posix/terminal_charset.hpp"

#include <cstring>
#include <initializer_list>

namespace imgdir::platform::posix {

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 where the code page leaves a byte undefined.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The PC glyphs of the control bytes 0x00 to 0x1F.
constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t kHouse = 0x2302;  // the glyph of 0x7F

// The byte count follows the range of c; for example, U+20AC is at least 0x800 and below 0x10000,
// so it gives the three bytes E2 82 AC.
std::size_t EncodeUtf8(char32_t c, char (&out)[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Takes the text after the first dot and before any '@', drops hyphens, lowercases it and keeps at
// most seven characters, so "en_US.UTF-8@euro" gives "utf8". With no dot, as in "C" or "POSIX",
// the locale does not count as UTF-8.
bool NamesUtf8(const char* locale) {
  // "C.UTF-8", "en_US.utf8", "de_DE.UTF-8@euro"...
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr) return false;
  char set[8] = {};
  std::size_t n = 0;
  for (const char* p = dot + 1; *p != '\0' && *p != '@' && n < sizeof set - 1; ++p) {
    if (*p == '-') continue;
    set[n++] = static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
  }
  return std::strcmp(set, "utf8") == 0;
}

// A byte's Windows-1252 character, where it is no control of the PC's own: ASCII and
// 0xA0 to 0xFF as in Latin-1, 0x80 to 0x9F by the code page's own table.
char32_t CharacterOf(std::uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

}  // namespace

char32_t GlyphOf(std::uint8_t byte) {
  // 0x7F is above the control range, so it needs its own case; without it, CharacterOf would pass
  // it through unchanged.
  if (byte < 0x20) return kControlGlyphs[byte];
  if (byte == 0x7F) return kHouse;
  return CharacterOf(byte);
}

std::size_t EncodeCell(std::uint8_t byte, bool utf8, char (&out)[4]) {
  const char32_t glyph = GlyphOf(byte);
  // This rejects glyph 0 (the five undefined bytes, such as 0x81) and C1 controls. Byte 0x80 gives
  // U+20AC, which becomes three bytes in UTF-8 but "?" in a single-byte locale, since it is above
  // 0xFF.
  const bool printable = (glyph >= 0x20 && glyph < 0x7F) || (glyph >= 0xA0);
  if (!printable) {
    out[0] = '?';
    return 1;
  }
  if (utf8) return EncodeUtf8(glyph, out);
  if (glyph > 0xFF) {
    out[0] = '?';
    return 1;
  }
  out[0] = static_cast<char>(glyph);
  return 1;
}

std::optional<std::uint8_t> CodePageByte(char32_t code_point) {
  // ASCII and 0xA0–0xFF map to themselves; other code points are looked up in the table, so U+2122
  // is found at index 25 and gives 0x99. U+0080–U+009F give none.
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<std::uint8_t>(code_point);
  }
  for (std::uint8_t k = 0; k < 32; ++k) {
    if (kHighControls[k] != 0 && kHighControls[k] == code_point) {
      return static_cast<std::uint8_t>(0x80 + k);
    }
  }
  return std::nullopt;
}

bool NameCharacter(char32_t code_point) {
  return !(code_point >= 0x80 && code_point < 0xA0) &&
         !(code_point >= 0xD800 && code_point <= 0xDFFF) && code_point <= 0x10FFFF &&
         code_point != kReplacementCharacter;
}

void KeepToLatin1(KeyEvent& key) {
  // Latin-1 characters pass through unchanged; anything above 0xFF loses both its character and
  // its code point and is flagged.
  if (key.unicode <= 0xFF) return;
  key.character = 0;
  key.outside_code_page = true;
  key.unicode = 0;
}

std::size_t TypedName(const char* cells, const char32_t* unicode, std::size_t count, bool utf8,
                      char* out, std::size_t room) {
  std::size_t length = 0;
  // Every byte is counted but only bytes that fit are stored, so the result tells a caller with
  // too little room how much the name needs.
  const auto put = [&](const char* bytes, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++length) {
      if (length < room) out[length] = bytes[k];
    }
  };
  for (std::size_t k = 0; k < count; ++k) {
    const auto byte = static_cast<std::uint8_t>(cells[k]);
    // A cell without the port's name for it holds its Windows-1252 character.
    const char32_t character = unicode[k] != 0 ? unicode[k] : CharacterOf(byte);
    // Byte 0x81 typed with no known character gives 0 here, so the cell's raw byte goes out even
    // in UTF-8.
    if (!utf8 || character == 0) {
      put(&cells[k], 1);
      continue;
    }
    char encoded[4];
    put(encoded, EncodeUtf8(character, encoded));
  }
  return length;
}

std::size_t DecodeUtf8(const std::uint8_t* bytes, std::size_t count, char32_t& code_point) {
  if (count == 0) return 0;
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  char32_t value = 0;
  std::uint8_t low = 0x80;  // the bounds of the second byte
  std::uint8_t high = 0xBF;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  // Lead bytes 0xC0, 0xC1, 0xF5 and above, and lone continuation bytes, reach the else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    code_point = kReplacementCharacter;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // A short buffer returns 0 so the caller can wait for more bytes. A bad continuation consumes
    // only the lead byte, so the bad byte is read again as a new start. For E2 82 AC, the value
    // builds up as (2<<6|2)<<6|0x2C = 0x20AC.
    if (k >= count) return 0;
    const std::uint8_t next = bytes[k];
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) {
      code_point = kReplacementCharacter;
      return 1;
    }
    value = (value << 6) | (next & 0x3F);
  }
  code_point = value;
  return length;
}

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  // The first non-empty variable decides even when it is not UTF-8: LC_ALL="C" with
  // LANG="en_US.UTF-8" gives false.
  for (const char* locale : {lc_all, lc_ctype, lang}) {
    if (locale != nullptr && *locale != '\0') return NamesUtf8(locale);
  }
  return false;
}

}  // namespace imgdir::platform::posix
