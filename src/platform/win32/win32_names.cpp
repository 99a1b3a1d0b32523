#include "platform/win32/win32_names.hpp"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace imgdir::platform::win32 {

namespace {

// A byte that never occurs in UTF-8: it stands for a lone half of a surrogate pair,
// which names no file, so that the open of such a name is refused (1113) rather than
// made with another character in its place.
constexpr char kNoCharacter = '\xFF';

// Appends the UTF-8 form of `units` UTF-16 units to `out` (at most `room` bytes);
// gives the number of bytes that the whole form takes.
std::size_t EncodeUtf8(const wchar_t* units, std::size_t count, char* out, std::size_t room) {
  std::size_t length = 0;
  const auto put = [&](std::uint32_t byte) {
    if (length < room) out[length] = static_cast<char>(byte);
    ++length;
  };
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t code = units[k];
    if (code >= 0xD800 && code <= 0xDFFF) {
      const bool pair =
          code <= 0xDBFF && k + 1 < count && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF;
      if (!pair) {
        put(static_cast<std::uint8_t>(kNoCharacter));
        continue;
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      ++k;
    }
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | (code >> 6));
      put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      put(0xE0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | (code >> 18));
      put(0x80 | ((code >> 12) & 0x3F));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }
  return length;
}

}  // namespace

bool WideName(const char* path, std::size_t length, wchar_t* out, std::size_t room,
              const char* call, Failure& failure) {
  if (std::memchr(path, '\0', length) != nullptr) {
    // The zero byte is the one byte that the call cannot even be handed.
    failure = Failure{winerr::kInvalidName, 0, call};
    return false;
  }
  // A UTF-8 name takes no more UTF-16 units than bytes.
  if (length > room) {
    failure = Failure{winerr::kFilenameExcedRange, 0, call};
    return false;
  }
  int units = 0;
  if (length > 0) {
    units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length), out,
                                static_cast<int>(room));
    if (units <= 0) {
      failure = Failure{winerr::kNoUnicodeTranslation, static_cast<std::int32_t>(GetLastError()),
                        "MultiByteToWideChar"};
      return false;
    }
  }
  out[units] = L'\0';
  return true;
}

const char* CommandLineInUtf8() {
  static char* line = nullptr;  // made once, on the tool's one thread
  if (line != nullptr) return line;
  const wchar_t* wide = GetCommandLineW();
  const std::size_t count = wcslen(wide);
  const std::size_t length = EncodeUtf8(wide, count, nullptr, 0);
  line = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, length + 1));
  if (line == nullptr) return "";  // no memory: no word, and the run prompts
  EncodeUtf8(wide, count, line, length);
  line[length] = '\0';
  return line;
}

std::size_t TypedLineInUtf8(const char* cells, const char32_t* unicode, std::size_t count,
                            char* out, std::size_t room) {
  // A cell in the ANSI code page is one UTF-16 unit at most (a double-byte character
  // takes two cells), and so is a character that the console gave.
  constexpr std::size_t kMostCells = 256;
  wchar_t units[kMostCells];
  if (count > kMostCells) count = kMostCells;
  std::size_t made = 0;
  for (std::size_t k = 0; k < count;) {
    if (unicode[k] != 0) {
      units[made++] = static_cast<wchar_t>(unicode[k]);
      ++k;
      continue;
    }
    // A run of cells in the ANSI code page, converted as one text, so that the two
    // bytes of a double-byte character typed as two codes with Alt stay one character.
    std::size_t end = k;
    while (end < count && unicode[end] == 0) ++end;
    const int got =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, cells + k, static_cast<int>(end - k),
                            units + made, static_cast<int>(kMostCells - made));
    if (got <= 0) {
      // A byte that is no character of the code page (half of a double-byte one).
      if (room > 0) out[0] = kNoCharacter;
      return 1;
    }
    made += static_cast<std::size_t>(got);
    k = end;
  }
  return EncodeUtf8(units, made, out, room);
}

}  // namespace imgdir::platform::win32
