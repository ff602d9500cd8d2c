#pragma once
// An optional value as JSON: the value when there is one, else null.
#include <optional>

#include <nlohmann/json.hpp>

namespace ferrant::api {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace ferrant::api
