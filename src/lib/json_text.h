#pragma once
// JSON text of command results: floats in shortest round-trip form, non-finite floats as null.
#include <string>

#include <nlohmann/json.hpp>

namespace ferrant::lib {

/// Compact JSON text. Floats: shortest form that reads back to the same double, with ".0" when
/// integral in fixed notation (1.0, 0.1, 1e+21, 1.2345678901234565e+18); NaN and infinities: null.
/// Invalid UTF-8 in texts becomes U+FFFD.
std::string to_json_text(const nlohmann::ordered_json& value);
std::string to_json_text(const nlohmann::json& value);

}  // namespace ferrant::lib
