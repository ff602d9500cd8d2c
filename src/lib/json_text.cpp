#include "lib/json_text.h"

#include <cstdint>
#include <string_view>

#include "api/json_writer.h"

namespace ferrant::lib {

namespace {

template <class Json>
void append(std::string& out, const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        api::append_json_string(out, it.key());
        out += ':';
        append(out, it.value());
      }
      out += '}';
      break;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        append(out, item);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::string:
      api::append_json_string(out, v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::number_float:
      api::append_json_float(out, v.template get<double>());
      break;
    case nlohmann::json::value_t::number_integer:
      api::append_json_integer(out, v.template get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      api::append_json_unsigned(out, v.template get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::null:
      out += "null";
      break;
    default:  // binary, discarded
      out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

std::string to_json_text(const nlohmann::ordered_json& value) {
  std::string out;
  out.reserve(1024);
  append(out, value);
  return out;
}

std::string to_json_text(const nlohmann::json& value) {
  std::string out;
  out.reserve(1024);
  append(out, value);
  return out;
}

}  // namespace ferrant::lib
