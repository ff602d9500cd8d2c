#pragma once
// The answer reader held against nlohmann's strict parser, which read every answer before: the
// same bodies must be JSON for both, and read to the same values.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/json_read.h"

namespace ferrant::fuzz {

/// The value as an nlohmann document (a member given twice keeps its last value, as there).
inline nlohmann::json to_reference(api::JsonValue value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::OBJECT: {
      nlohmann::json out = nlohmann::json::object();
      for (const simdjson::dom::key_value_pair field : api::as_object(value))
        out[std::string(field.key)] = to_reference(field.value);
      return out;
    }
    case element_type::ARRAY: {
      nlohmann::json out = nlohmann::json::array();
      for (const api::JsonValue item : api::as_array(value)) out.push_back(to_reference(item));
      return out;
    }
    case element_type::STRING: return std::string(api::text_or_empty(value));
    case element_type::INT64: return value.get_int64().value_unsafe();
    case element_type::UINT64: return value.get_uint64().value_unsafe();
    case element_type::DOUBLE: return value.get_double().value_unsafe();
    case element_type::BOOL: return value.get_bool().value_unsafe();
    case element_type::NULL_VALUE: return nullptr;
  }
  return nullptr;
}

/// "" when both read the body alike; else what differs.
inline std::string compare_with_reference(std::string_view body) {
  const nlohmann::json want = nlohmann::json::parse(body, nullptr, false);
  auto got = api::parse_json(body);
  if (want.is_discarded()) return got ? "read, though nlohmann refuses it" : "";
  if (!got) return "refused (" + got.error() + "), though nlohmann reads it";
  const nlohmann::json read = to_reference(got.value().root());
  if (read != want) return "read as " + read.dump() + ", nlohmann reads " + want.dump();
  return "";
}

}  // namespace ferrant::fuzz
