#pragma once
// The one reader of outside JSON: a bounded parse of an answer's body into a document (simdjson),
// and lenient readers over it where a member of the wrong type counts as missing. None throws.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "api/result.h"

namespace ferrant::api {

using JsonValue = simdjson::dom::element;
using JsonArray = simdjson::dom::array;
using JsonObject = simdjson::dom::object;

/// Far more JSON values than any real answer holds (a 500-row market list has about 3,500).
inline constexpr std::size_t kMaxJsonValues = 200000;
/// Deeper than any real answer nests (they nest 6 levels at most).
inline constexpr std::size_t kMaxJsonDepth = 1024;

/// A parsed answer. Its values are readable while it lives; moving it keeps them valid.
class JsonDoc {
 public:
  JsonDoc(JsonDoc&& other) noexcept;
  JsonDoc& operator=(JsonDoc&& other) noexcept;
  JsonDoc(const JsonDoc&) = delete;
  JsonDoc& operator=(const JsonDoc&) = delete;
  ~JsonDoc();

  JsonValue root() const { return root_; }

 private:
  friend Result<JsonDoc> parse_json(std::string_view body);
  JsonDoc() = default;
  std::unique_ptr<simdjson::dom::parser> parser_;
  JsonValue root_;
};

/// The document of a whole body (RFC 8259, nothing after the value), or why it is not one: not
/// JSON ("parse error: ..."), more than kMaxJsonValues values or nested deeper than kMaxJsonDepth.
/// Integers beyond 64 bits read as the nearest double; a number beyond the doubles is an error.
/// A member given twice counts with its last value, in every reader below.
Result<JsonDoc> parse_json(std::string_view body);

/// The member's value (the last one of that key), or nothing when `obj` is not an object or
/// has no such member.
std::optional<JsonValue> read_member(JsonValue obj, std::string_view key);
/// The member's value when it is a JSON number, else 0 (a text is not a number here).
double read_number(JsonValue obj, std::string_view key);
/// The member's text when it is a JSON string, else ""; not trimmed.
std::string_view read_text(JsonValue obj, std::string_view key);
/// The value at the path of object members; nothing when any step is missing or not an object.
std::optional<JsonValue> read_path(JsonValue root, std::initializer_list<std::string_view> path);
/// The array at the path, or nothing when it is missing or not an array.
std::optional<JsonArray> read_array(JsonValue root, std::initializer_list<std::string_view> path);
/// The value as an array; only for a value that is one (is_array()).
JsonArray as_array(JsonValue value);
/// The value as an object; only for a value that is one (is_object()).
JsonObject as_object(JsonValue value);
/// The value as a double when it is a JSON number, else 0.
double number_or_zero(JsonValue value);
/// The value's text when it is a JSON string, else "".
std::string_view text_or_empty(JsonValue value);

/// A decimal number written as the whole text (no white space); 0 when it does not read.
double parse_decimal(std::string_view text);
/// The plain decimal number at `p` ("-12.50": an optional minus, at most 15 digits with an
/// optional point among them, no exponent), as parse_decimal reads it; `p` moves past it. False
/// (and `p` unmoved) when the text there starts otherwise.
bool read_plain_decimal(const char*& p, const char* end, double& value);
/// The pieces of the text between runs of Unicode white space; empty pieces dropped.
std::vector<std::string_view> split_unicode_white_space(std::string_view text);
/// The text without leading and trailing Unicode white space.
std::string trim_unicode(std::string_view text);
/// At most `max_chars` characters of the text (UTF-8; a malformed byte counts as one); never cuts
/// a character in two.
std::string cap_text(std::string_view text, std::size_t max_chars);

/// Longest stock code the readers keep, in characters (real codes have 5 or 6).
inline constexpr std::size_t kMaxCodeChars = 16;
/// Longest stock name the readers keep, in characters; longer outside names are cut.
inline constexpr std::size_t kMaxNameChars = 64;
/// A stock name as the app shows and matches it: full-width ASCII folded to half-width, every
/// white space (inner ones and U+3000 included) dropped, cut to kMaxNameChars ("万  科Ａ" → "万科A").
std::string fold_name(std::string_view text);

}  // namespace ferrant::api
