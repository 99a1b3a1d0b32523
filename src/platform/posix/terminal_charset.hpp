// The tool's single-byte text (the Windows-1252 code page) on a terminal that speaks
// UTF-8, or a single-byte character set, in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/console_port.hpp"

namespace imgdir::platform::posix {

// U+FFFD, the character that stands for a byte that is no valid text.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character that shows `byte` in a cell: its Windows-1252 character, and for the
// control bytes and 0x7F the classic PC glyphs (a smiling face for 1, an arrow for
// 27...). 0 for the five bytes that Windows-1252 leaves undefined.
char32_t GlyphOf(std::uint8_t byte);

// The bytes that show `byte` on the terminal, at most 4, written to `out`; gives their
// number. In UTF-8 the glyph's encoding; otherwise the glyph's byte where it is one of
// Latin-1's printable characters. Anything else shows as "?". The result never holds
// a control byte (C0, DEL or C1), so no text can make the terminal act.
std::size_t EncodeCell(std::uint8_t byte, bool utf8, char (&out)[4]);

// The Windows-1252 byte for a typed character; none when the code page has no byte
// for it.
std::optional<std::uint8_t> CodePageByte(char32_t code_point);

// Whether a typed `code_point` is a character that a name may hold: not a C1 control,
// a surrogate, beyond Unicode, or the replacement character (which stands for bytes that
// were no text).
bool NameCharacter(char32_t code_point);

// A key as a terminal in a single-byte locale (taken as Latin-1) gives it: a character
// beyond Latin-1, which a kitty keyboard sends whatever the locale, names no file
// there, and the key gives no character.
void KeepToLatin1(KeyEvent& key);

// The name that a typed line stands for, from its cells (bytes in the code page) and,
// for each cell, the character typed into it (0 where none is known). `utf8`: in UTF-8,
// each character typed, else the code page's character of the cell, else (five bytes
// that the code page leaves undefined) the cell's byte; otherwise (a single-byte
// locale) the cells' bytes, as the terminal sent them. At most `room` bytes go to
// `out`; gives the number that the whole name takes.
std::size_t TypedName(const char* cells, const char32_t* unicode, std::size_t count, bool utf8,
                      char* out, std::size_t room);

// Reads one UTF-8 sequence from the start of `bytes` (`count` of them). Gives its
// length and sets `code_point`; 0 when the sequence is not yet complete; a length of
// 1 and kReplacementCharacter for a byte that cannot start or continue a valid sequence.
std::size_t DecodeUtf8(const std::uint8_t* bytes, std::size_t count, char32_t& code_point);

// Whether the character set that the locale variables name is UTF-8 (the first set of
// LC_ALL, LC_CTYPE and LANG decides).
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace imgdir::platform::posix
