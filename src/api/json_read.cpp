#include "api/json_read.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "api/parser_pool.h"
#include "api/utf8.h"

namespace ferrant::api {

namespace {

using simdjson::dom::element_type;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether an integer token (an optional "-", then digits) lies outside the 64-bit integers.
bool beyond_64_bits(std::string_view token) {
  const bool negative = token.front() == '-';
  std::string_view digits = token.substr(negative ? 1 : 0);
  // "18446744073709551615" is the largest unsigned, "9223372036854775808" the largest negative.
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// The body with ".0" after every integer token beyond 64 bits, so that it parses as the nearest
// double; nothing when there is none. Only tokens outside strings between delimiters count.
std::optional<std::string> with_big_integers_as_floats(std::string_view body) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  auto delimiter = [](char c) {
    return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == ' ' || c == '\t' ||
           c == '\n' || c == '\r';
  };
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '"') {  // skip the string, escapes included
      for (++i; i < body.size() && body[i] != '"'; ++i)
        if (body[i] == '\\') ++i;
      ++i;
      continue;
    }
    if ((c == '-' || is_digit(c)) && (i == 0 || delimiter(body[i - 1]))) {
      std::size_t end = i + 1;
      while (end < body.size() && is_digit(body[end])) ++end;
      const std::string_view token = body.substr(i, end - i);
      const bool integer = end == body.size() || delimiter(body[end]);
      if (integer && token != "-" && beyond_64_bits(token)) {
        out.append(body, copied, end - copied);
        out += ".0";
        copied = end;
        changed = true;
      }
      i = end;
      continue;
    }
    ++i;
  }
  if (!changed) return std::nullopt;
  out.append(body, copied);
  return out;
}

// The JSON values of the document: scalars and containers, not the ends of containers. Numbers
// take two tape words, the second their payload.
std::size_t count_values(const simdjson::dom::document& doc) {
  const std::uint64_t* tape = doc.tape.get();
  const std::size_t end = static_cast<std::size_t>(tape[0] & simdjson::internal::JSON_VALUE_MASK);
  std::size_t values = 0;
  for (std::size_t i = 1; i + 1 < end; ++i) {
    switch (static_cast<char>(tape[i] >> 56)) {
      case 'l': case 'u': case 'd':
        ++values;
        ++i;
        break;
      case '}': case ']':
        break;
      default:
        ++values;
    }
  }
  return values;
}

// The values of a body that is JSON, counted without parsing it: every value but the first of a
// container follows a comma outside the texts, so values = commas + non-empty containers + 1.
// For a body that is not JSON the count means little; the parse then says what is wrong.
std::size_t count_values_in_text(std::string_view body) {
  std::size_t commas = 0, filled = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') {
      for (++i; i < body.size() && body[i] != '"'; ++i)
        if (body[i] == '\\') ++i;
    } else if (c == ',') {
      ++commas;
    } else if (c == '[' || c == '{') {
      std::size_t next = i + 1;
      while (next < body.size() && blank(body[next])) ++next;
      filled += next < body.size() && body[next] != ']' && body[next] != '}';
    }
  }
  return commas + filled + 1;
}

std::string describe(simdjson::error_code error) {
  if (error == simdjson::DEPTH_ERROR)
    return "the answer nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  return std::string("parse error: ") + simdjson::error_message(error);
}

}  // namespace

JsonDoc::JsonDoc(JsonDoc&& other) noexcept : parser_(std::move(other.parser_)), root_(other.root_) {}

JsonDoc& JsonDoc::operator=(JsonDoc&& other) noexcept {
  if (this != &other) {
    give_back(std::move(parser_));
    parser_ = std::move(other.parser_);
    root_ = other.root_;
  }
  return *this;
}

JsonDoc::~JsonDoc() { give_back(std::move(parser_)); }

// simdjson's parsers nest at most this deep unless told otherwise.
static_assert(kMaxJsonDepth == simdjson::DEFAULT_MAX_DEPTH);

Result<JsonDoc> parse_json(std::string_view body) {
  // As the services' answers were always read: a UTF-8 byte order mark before the value is
  // skipped, and the body ends at a NUL byte (inside a text, where it may not stand, that leaves
  // the text unclosed).
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (const void* nul = std::memchr(body.data(), '\0', body.size()))
    body = body.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - body.data()));
  // n values take 2n - 1 bytes at least. A body that may hold more than the bound is counted
  // first: its document would take about 12 bytes for each byte of body.
  auto too_many = [] {
    return Result<JsonDoc>::failure("the answer holds more than " + std::to_string(kMaxJsonValues) + " JSON values");
  };
  if (body.size() >= 2 * kMaxJsonValues && count_values_in_text(body) > kMaxJsonValues) return too_many();
  JsonDoc doc;
  doc.parser_ = take_parser();
  simdjson::dom::parser& parser = *doc.parser_;
  auto parsed = parser.parse(body.data(), body.size(), true);
  if (parsed.error() == simdjson::NUMBER_ERROR) {
    // Services write ids and counters that were never meant to fit in 64 bits; JSON allows them.
    if (std::optional<std::string> rewritten = with_big_integers_as_floats(body))
      parsed = parser.parse(rewritten->data(), rewritten->size(), true);
  }
  if (parsed.error()) return Result<JsonDoc>::failure(describe(parsed.error()));
  // A value takes at least one tape word: only a long tape may hold too many values.
  const std::uint64_t tape_words = parser.doc.tape[0] & simdjson::internal::JSON_VALUE_MASK;
  if (tape_words > kMaxJsonValues && count_values(parser.doc) > kMaxJsonValues) return too_many();
  doc.root_ = parsed.value_unsafe();
  return doc;
}

JsonArray as_array(JsonValue value) {
  JsonArray array;
  if (value.get(array) != simdjson::SUCCESS) return {};
  return array;
}

JsonObject as_object(JsonValue value) {
  JsonObject object;
  if (value.get(object) != simdjson::SUCCESS) return {};
  return object;
}

std::optional<JsonValue> read_member(JsonValue obj, std::string_view key) {
  if (obj.type() != element_type::OBJECT) return std::nullopt;
  std::optional<JsonValue> found;
  for (const simdjson::dom::key_value_pair field : as_object(obj))
    if (field.key == key) found = field.value;
  return found;
}

double number_or_zero(JsonValue value) {
  switch (value.type()) {
    case element_type::DOUBLE: return value.get_double().value_unsafe();
    case element_type::INT64: return static_cast<double>(value.get_int64().value_unsafe());
    case element_type::UINT64: return static_cast<double>(value.get_uint64().value_unsafe());
    default: return 0.0;
  }
}

std::string_view text_or_empty(JsonValue value) {
  if (value.type() != element_type::STRING) return {};
  return value.get_string().value_unsafe();
}

double read_number(JsonValue obj, std::string_view key) {
  const std::optional<JsonValue> member = read_member(obj, key);
  return member ? number_or_zero(*member) : 0.0;
}

std::string_view read_text(JsonValue obj, std::string_view key) {
  const std::optional<JsonValue> member = read_member(obj, key);
  return member ? text_or_empty(*member) : std::string_view();
}

std::optional<JsonValue> read_path(JsonValue root, std::initializer_list<std::string_view> path) {
  std::optional<JsonValue> at = root;
  for (std::string_view key : path) {
    at = read_member(*at, key);
    if (!at) return std::nullopt;
  }
  return at;
}

std::optional<JsonArray> read_array(JsonValue root, std::initializer_list<std::string_view> path) {
  const std::optional<JsonValue> at = read_path(root, path);
  if (!at || at->type() != element_type::ARRAY) return std::nullopt;
  return as_array(*at);
}

bool read_plain_decimal(const char*& p, const char* end, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* at = p;
  const bool negative = at != end && *at == '-';
  at += negative ? 1 : 0;
  std::uint64_t digits = 0;  // wraps past 20 digits, but then the number is not plain anyway
  auto read_digits = [&] {
    const char* const from = at;
    for (; at != end && static_cast<unsigned>(*at - '0') < 10; ++at)
      digits = digits * 10 + static_cast<unsigned>(*at - '0');
    return static_cast<std::size_t>(at - from);
  };
  const std::size_t whole = read_digits();
  std::size_t fraction = 0;
  if (at != end && *at == '.') {
    ++at;
    fraction = read_digits();
  }
  if (whole + fraction == 0 || whole + fraction > 15) return false;
  // Both operands are exact (below 2^53 and at most 10^15): the quotient is correctly rounded.
  const double quotient = static_cast<double>(digits) / kPowersOfTen[fraction];
  value = negative ? -quotient : quotient;
  p = at;
  return true;
}

double parse_decimal(std::string_view text) {
  // A leading "+" is accepted as a sign; from_chars itself does not take it.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return 0.0;
  double value = 0.0;
  const char* const text_end = text.data() + text.size();
  if (const char* p = text.data(); read_plain_decimal(p, text_end, value) && p == text_end) return value;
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
  if (text.size() <= max_chars) return std::string(text);  // a character takes a byte at least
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
