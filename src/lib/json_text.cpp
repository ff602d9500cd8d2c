#include "lib/json_text.h"

#include <charconv>
#include <cmath>

namespace ferrant::lib {

namespace {

void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  if (text.find_first_of(".eEn") == std::string_view::npos) out += ".0";
}

template <class Json>
void append_string(std::string& out, const std::string& s) {
  // nlohmann's own escaping, with bad UTF-8 replaced instead of thrown.
  out += Json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class Json>
void append(std::string& out, const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_string<Json>(out, it.key());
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
      append_string<Json>(out, v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::number_float:
      append_float(out, v.template get<double>());
      break;
    default:  // null, boolean, integers, binary, discarded
      out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

std::string to_json_text(const nlohmann::ordered_json& value) {
  std::string out;
  append(out, value);
  return out;
}

std::string to_json_text(const nlohmann::json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace ferrant::lib
