#pragma once
// Typed reading of one command's JSON arguments, with the texts a key that does not decode answers.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrant::lib {

/// An argument that does not decode: the key and the reader's reason. The router answers it
/// before the command's body runs.
struct ArgumentError : std::exception {
  ArgumentError(std::string key, std::string reason) : key(std::move(key)), reason(std::move(reason)) {}

  std::string key;
  std::string reason;
  /// "invalid args `{key}` for command `{command}`: {reason}"
  std::string text(std::string_view command) const;
  /// The reason alone (the command's name is not known here).
  const char* what() const noexcept override { return reason.c_str(); }
};

/// Reads the keys of `args` (an object; anything else reads as {}). A missing or null key is
/// absent, unknown keys are never looked at, and a value of another type throws ArgumentError
/// ("invalid type: integer `5`, expected a string"). Read keys in the order the command lists
/// them, so that the first bad key is the one reported.
class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  /// A string ("a string").
  std::optional<std::string> text(const char* key) const;
  /// A string; absent throws "command {command} missing required key {key}".
  std::string required_text(const char* key) const;
  /// Any JSON number ("f64").
  std::optional<double> number(const char* key) const;
  /// A JSON number above 0; 0 or below is an "invalid value" ("expected a number above 0").
  std::optional<double> positive_number(const char* key) const;
  /// An integer from 0 ("usize"); a negative one is an "invalid value".
  std::optional<std::uint64_t> unsigned_int(const char* key) const;
  /// An integer in the signed 64-bit range ("i64"); a larger one is an "invalid value".
  std::optional<std::int64_t> signed_int(const char* key) const;
  /// true or false ("a boolean").
  std::optional<bool> boolean(const char* key) const;
  /// An array of strings ("a sequence"; an element of another type: "…, expected a string").
  std::optional<std::vector<std::string>> texts(const char* key) const;
  /// An array of anything ("a sequence"), for the command to read leniently; nullptr when absent.
  const nlohmann::json* sequence(const char* key) const;
  /// A string that `valid` accepts; any other string is an "invalid value" ("expected {what}").
  std::optional<std::string> checked_text(const char* key, bool (*valid)(std::string_view), const char* what) const;

 private:
  const nlohmann::json* find(const char* key) const;  // nullptr when missing or null
  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace ferrant::lib
