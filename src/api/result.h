#pragma once
// The one failure shape inside the library: a value or an error, the error being its text unless
// a caller needs more (the quote client's request/body kind). Result<void> is a step that only
// succeeds or fails. Command bodies turn a failed Result into a CommandError.
#include <optional>
#include <string>
#include <utility>

namespace ferrant::api {

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Result failure(E error) { Result r; r.error_ = std::move(error); return r; }

  explicit operator bool() const { return value_.has_value(); }
  /// The value; only after the result tested true.
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  /// The error; only after the result tested false.
  const E& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  E error_{};
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;  // success
  static Result failure(E error) { Result r; r.failed_ = true; r.error_ = std::move(error); return r; }

  explicit operator bool() const { return !failed_; }
  const E& error() const { return error_; }

 private:
  bool failed_ = false;
  E error_{};
};

}  // namespace ferrant::api
