#pragma once
// Character boundaries in UTF-8 text, for cutting a text without splitting a character.
#include <cstddef>
#include <string_view>

namespace ferrant::api {

/// Whether the byte continues a multi-byte character (10xxxxxx).
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

/// The start of the character that holds byte `i`: `i` stepped back over continuation bytes, never
/// below `floor`. An `i` at or past the end stays as it is.
inline std::size_t utf8_char_start(std::string_view text, std::size_t i, std::size_t floor = 0) {
  while (i > floor && i < text.size() && is_utf8_continuation(text[i])) --i;
  return i;
}

/// The start of the character after the one at byte `i` (the end of the text at most).
inline std::size_t utf8_next_char(std::string_view text, std::size_t i) {
  if (i < text.size()) ++i;
  while (i < text.size() && is_utf8_continuation(text[i])) ++i;
  return i;
}

}  // namespace ferrant::api
