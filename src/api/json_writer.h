#pragma once
// JSON text written as it goes, without a document: the large answers (charts, radar, history
// pages) are written member by member into one string. The same bytes as a document's text
// (lib/json_text.h): keys in the order written, floats in their shortest round-trip form, non-finite
// floats as null, invalid UTF-8 in texts as U+FFFD.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrant::api {

/// A float as JSON: the shortest form that reads back to the same double, with ".0" when integral
/// in fixed notation (1.0, 0.1, 1e+21, 1.2345678901234565e+18); NaN and infinities as null.
void append_json_float(std::string& out, double v);
/// A text as a JSON string literal, control characters escaped.
void append_json_string(std::string& out, std::string_view text);
void append_json_integer(std::string& out, std::int64_t v);
void append_json_unsigned(std::string& out, std::uint64_t v);

/// Writes one JSON value into `out`. The caller keeps to JSON's shape (a key before each member's
/// value, each container closed); the writer puts the commas and colons.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  /// Room for `bytes` more, so that a large answer is not copied as it grows.
  void reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  /// The key of the next member; its value follows.
  JsonWriter& key(std::string_view name);

  JsonWriter& text(std::string_view v);
  JsonWriter& number(double v);  // null when not finite
  JsonWriter& integer(std::int64_t v);
  JsonWriter& unsigned_integer(std::uint64_t v);
  JsonWriter& boolean(bool v);
  JsonWriter& null();
  /// The number, or null when absent.
  JsonWriter& number_or_null(const std::optional<double>& v) { return v ? number(*v) : null(); }
  /// The text, or null when absent.
  JsonWriter& text_or_null(const std::optional<std::string>& v) { return v ? text(*v) : null(); }

 private:
  void separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
  }
  JsonWriter& open(char bracket) {
    separate();
    out_ += bracket;
    need_comma_ = false;
    return *this;
  }
  JsonWriter& close(char bracket) {
    out_ += bracket;
    need_comma_ = true;
    return *this;
  }

  std::string& out_;
  bool need_comma_ = false;
};

}  // namespace ferrant::api
