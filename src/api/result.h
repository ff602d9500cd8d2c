#pragma once
// A value or an error text: how market-data fetches report failure to the command bodies.
#include <optional>
#include <string>
#include <utility>

namespace ferrant::api {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Result failure(std::string error) { Result r; r.error_ = std::move(error); return r; }

  explicit operator bool() const { return value_.has_value(); }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace ferrant::api
