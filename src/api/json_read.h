#pragma once
// Lenient readers for outside JSON: a member of the wrong type counts as missing. None throws.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrant::api {

/// The member's value when it is a JSON number, else 0 (a text is not a number here).
double read_number(const nlohmann::json& obj, std::string_view key);
/// The member's text when it is a JSON string, else ""; not trimmed.
std::string read_text(const nlohmann::json& obj, std::string_view key);
/// The value at the path of object members; nullptr when any step is missing or not an object.
const nlohmann::json* read_path(const nlohmann::json& root, std::initializer_list<std::string_view> path);
/// The array at the path, or nullptr when it is missing or not an array.
const nlohmann::json* read_array(const nlohmann::json& root, std::initializer_list<std::string_view> path);
/// A decimal number written as the whole text (no white space); 0 when it does not read.
double parse_decimal(std::string_view text);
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
