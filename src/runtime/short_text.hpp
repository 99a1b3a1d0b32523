// Short text: at most 255 single-byte characters with an explicit length. A text cut
// from a longer one says so.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace imgdir::runtime {

inline constexpr std::size_t kShortTextMax = 255;

struct ShortText {
  std::uint8_t length = 0;
  std::array<char, kShortTextMax> chars{};
  // The text that this one was taken from went on beyond what it holds.
  bool overlong = false;

  void Clear() {
    length = 0;
    overlong = false;
  }

  // Appends one character; a full text stays as it is and is marked overlong.
  void Append(char c) {
    if (length < kShortTextMax) {
      chars[length++] = c;
    } else {
      overlong = true;
    }
  }

  // Replaces the text with `count` bytes of `source`, cut to the first 255.
  void Assign(const char* source, std::size_t count) {
    overlong = count > kShortTextMax;
    const std::size_t kept = overlong ? kShortTextMax : count;
    std::copy_n(source, kept, chars.begin());
    length = static_cast<std::uint8_t>(kept);
  }

  [[nodiscard]] std::string_view View() const { return {chars.data(), length}; }
  [[nodiscard]] bool Empty() const { return length == 0; }
};

}  // namespace imgdir::runtime
