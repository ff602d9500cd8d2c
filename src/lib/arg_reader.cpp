#include "lib/arg_reader.h"

namespace ferrant::lib {

namespace {

// The reader's description of a value that does not fit, in the words of a typed JSON reader.
std::string describe_mismatch(const nlohmann::json& v, std::string_view expected) {
  std::string found;
  std::string kind = "invalid type";
  switch (v.type()) {
    case nlohmann::json::value_t::string: found = "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); break;
    case nlohmann::json::value_t::boolean: found = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
    case nlohmann::json::value_t::number_float: found = "floating point `" + v.dump() + "`"; break;
    case nlohmann::json::value_t::number_integer:
      // A negative integer is the right type for an unsigned key, only out of its range; for a
      // text or any other key it is of the wrong type like every other number.
      if (expected == "usize") kind = "invalid value";
      found = "integer `" + v.dump() + "`";
      break;
    case nlohmann::json::value_t::number_unsigned: found = "integer `" + v.dump() + "`"; break;
    case nlohmann::json::value_t::array: found = "sequence"; break;
    case nlohmann::json::value_t::object: found = "map"; break;
    default: found = "unit value"; break;
  }
  return kind + ": " + found + ", expected " + std::string(expected);
}

}  // namespace

std::string ArgumentError::text(std::string_view command) const {
  return "invalid args `" + key + "` for command `" + std::string(command) + "`: " + reason;
}

const nlohmann::json* ArgReader::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> ArgReader::text(const char* key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw ArgumentError{key, describe_mismatch(*v, "a string")};
  return v->get<std::string>();
}

std::string ArgReader::required_text(const char* key) const {
  auto v = text(key);
  if (!v) throw ArgumentError{key, "command " + std::string(command_) + " missing required key " + key};
  return *v;
}

std::optional<double> ArgReader::number(const char* key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_number()) throw ArgumentError{key, describe_mismatch(*v, "f64")};
  return v->get<double>();
}

std::optional<double> ArgReader::positive_number(const char* key) const {
  const std::optional<double> n = number(key);
  if (n && !(*n > 0)) {
    const nlohmann::json& v = *find(key);
    throw ArgumentError{key, std::string("invalid value: ") + (v.is_number_float() ? "floating point `" : "integer `") +
                                 v.dump() + "`, expected a number above 0"};
  }
  return n;
}

std::optional<std::uint64_t> ArgReader::unsigned_int(const char* key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
  throw ArgumentError{key, describe_mismatch(*v, "usize")};
}

std::optional<std::int64_t> ArgReader::signed_int(const char* key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return v->get<std::int64_t>();
  if (v->is_number_unsigned()) throw ArgumentError{key, "invalid value: integer `" + v->dump() + "`, expected i64"};
  throw ArgumentError{key, describe_mismatch(*v, "i64")};
}

std::optional<bool> ArgReader::boolean(const char* key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw ArgumentError{key, describe_mismatch(*v, "a boolean")};
  return v->get<bool>();
}

const nlohmann::json* ArgReader::sequence(const char* key) const {
  const nlohmann::json* v = find(key);
  if (v && !v->is_array()) throw ArgumentError{key, describe_mismatch(*v, "a sequence")};
  return v;
}

std::optional<std::vector<std::string>> ArgReader::texts(const char* key) const {
  const nlohmann::json* v = sequence(key);
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *v) {
    if (!item.is_string()) throw ArgumentError{key, describe_mismatch(item, "a string")};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::string> ArgReader::checked_text(const char* key, bool (*valid)(std::string_view),
                                                   const char* what) const {
  auto v = text(key);
  if (v && !valid(*v))
    throw ArgumentError{key, "invalid value: string " + nlohmann::json(*v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                 ", expected " + what};
  return v;
}

}  // namespace ferrant::lib
