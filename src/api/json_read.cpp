#include "api/json_read.h"

#include <charconv>
#include <cstdint>

#include "api/utf8.h"

namespace ferrant::api {

double read_number(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return 0.0;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0.0;
  return it->get<double>();
}

std::string read_text(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

const nlohmann::json* read_path(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &root;
  for (std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

const nlohmann::json* read_array(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = read_path(root, path);
  return at != nullptr && at->is_array() ? at : nullptr;
}

double parse_decimal(std::string_view text) {
  // A leading "+" is accepted as a sign; from_chars itself does not take it.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return 0.0;
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0.0;
  return value;
}

namespace {

// The code points of Unicode's White_Space property.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the UTF-8 sequence starting at text[i]; returns its length, 0 when it is not well formed.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t b0 = byte(i);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  out = c;
  return len;
}

}  // namespace

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    std::size_t len = decode_at(text, begin, c);
    if (len == 0 || !is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = utf8_char_start(text, end - 1, begin);
    char32_t c = 0;
    std::size_t len = decode_at(text, start, c);
    if (len != end - start || !is_white_space(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string cap_text(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
    char32_t c = 0;
    const std::size_t len = decode_at(text, i, c);
    i += len == 0 ? 1 : len;
  }
  return std::string(text.substr(0, i));
}

std::string fold_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < kMaxNameChars;) {
    char32_t c = 0;
    const std::size_t len = decode_at(text, i, c);
    if (len == 0) {  // a malformed byte is kept as it is
      out.push_back(text[i++]);
      ++chars;
      continue;
    }
    if (!is_white_space(c)) {
      // U+FF01..U+FF5E are the full-width forms of "!".."~".
      if (c >= 0xFF01 && c <= 0xFF5E) out.push_back(static_cast<char>(c - 0xFEE0));
      else out.append(text.substr(i, len));
      ++chars;
    }
    i += len;
  }
  return out;
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t len = decode_at(text, i, c);
    if (len != 0 && is_white_space(c)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      i += len;
      start = i;
    } else {
      i += len == 0 ? 1 : len;  // a malformed byte belongs to the piece
    }
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace ferrant::api
