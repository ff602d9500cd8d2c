#include "api/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace ferrant::api {

namespace {

// Significant digits of a number's text: sign, point, exponent and the zeros that only pad an
// integer left out ("1234567890123456500" has 17, "1.2345678901234565e+18" too).
std::size_t significant_digits(std::string_view text) {
  text = text.substr(0, text.find_first_of("eE"));
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 1;
  const std::size_t last = digits.find_last_not_of('0');
  return last - first + 1;
}

}  // namespace

void append_json_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (text.find_first_of(".eEn") == std::string_view::npos) {
    // From 2^53 up, fixed notation writes an integral value's exact digits, which may be more
    // than the shortest form needs to read back: then the scientific form is the shortest.
    char sci[64];
    auto [sci_end, sci_ec] = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    std::string_view sci_text(sci, static_cast<std::size_t>(sci_end - sci));
    if (significant_digits(sci_text) < significant_digits(text)) {
      out += sci_text;
      return;
    }
    out += text;
    out += ".0";
    return;
  }
  out += text;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is not well formed.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (len == 1) return 1;
  // Reject overlong forms, surrogates and code points above U+10FFFF.
  unsigned char b1 = byte(i + 1);
  if (len == 2 && b0 < 0xC2) return 0;
  if (len == 3 && ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0))) return 0;
  if (len == 4 && ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90) || b0 > 0xF4)) return 0;
  return len;
}

bool is_plain(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

// Whether the text needs no escape as a JSON string: no control character, quote or backslash,
// and well-formed UTF-8. Eight bytes at a time: texts run to a few hundred bytes (reasons).
bool needs_no_escape(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  // A high bit where some byte of v is below n (n <= 128); none otherwise.
  auto below = [&](std::uint64_t v, std::uint64_t n) { return (v - n * kOnes) & ~v & kHighs; };
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    if (below(v, 0x20) | below(v ^ (0x22 * kOnes), 1) | below(v ^ (0x5C * kOnes), 1)) return false;
    high |= v & kHighs;
  }
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == '"' || b == '\\') return false;
    high |= b & 0x80;
  }
  return high == 0 || simdjson::validate_utf8(s.data(), s.size());
}

}  // namespace

// Control characters are escaped. Text that is not well-formed UTF-8 (rare: outside texts are
// checked by the JSON reader) goes through nlohmann's own writer, which replaces bad sequences by
// U+FFFD.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Keys and nearly all texts need no escape: written at once.
  if (needs_no_escape(s)) {
    char piece[256];
    if (s.size() + 2 <= sizeof piece) {  // one piece
      piece[0] = '"';
      std::memcpy(piece + 1, s.data(), s.size());
      piece[s.size() + 1] = '"';
      out.append(piece, s.size() + 2);
    } else {
      out += '"';
      out.append(s);
      out += '"';
    }
    return;
  }
  const std::size_t start = out.size();
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    // A run of printable ASCII needs no escape: copied at once.
    std::size_t plain = i;
    while (plain < s.size() && is_plain(s[plain])) ++plain;
    if (plain > i) {
      out.append(s, i, plain - i);
      i = plain;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t len = utf8_length(s, i);
      if (len == 0) {
        out.resize(start);
        out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
      }
      out.append(s, i, len);
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

namespace {

template <class Integer>
void append_integer(std::string& out, Integer v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace

void append_json_integer(std::string& out, std::int64_t v) { append_integer(out, v); }
void append_json_unsigned(std::string& out, std::uint64_t v) { append_integer(out, v); }

JsonWriter& JsonWriter::key(std::string_view name) {
  // Keys are short texts of our own: the separator, the key and the colon without a scan.
  if (std::all_of(name.begin(), name.end(), [](char c) { return is_plain(c); })) {
    out_.append(need_comma_ ? ",\"" : "\"", need_comma_ ? 2 : 1);
    out_.append(name);
    out_.append("\":", 2);
  } else {
    separate();
    append_json_string(out_, name);
    out_ += ':';
  }
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view v) {
  separate();
  append_json_string(out_, v);
  return *this;
}

JsonWriter& JsonWriter::number(double v) {
  separate();
  append_json_float(out_, v);
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t v) {
  separate();
  append_integer(out_, v);
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t v) {
  separate();
  append_integer(out_, v);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

}  // namespace ferrant::api
