#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace gaugelens {

/// Why an operation failed: one line for the user, without the program
/// prefix or a line feed. `os_error` keeps the error number of a failed
/// system call (0 for other failures) for callers that treat one specially,
/// such as a reader that has gone away.
struct Failure {
  std::string message;
  int os_error = 0;
};

/// A value, or why there is none. `E` is `Failure` across modules; inside a
/// module a small enumeration of fault kinds keeps the hot paths free of
/// strings until a fault is reported.
template <class T, class E = Failure>
class [[nodiscard]] Result {
 public:
  // Implicit on purpose: `return value;` and `return failure;` read best.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  /// The value; only when `ok()` (otherwise std::bad_variant_access).
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }

  /// The error; only when not `ok()` (otherwise std::bad_variant_access).
  [[nodiscard]] E& error() & { return std::get<1>(state_); }
  [[nodiscard]] const E& error() const& { return std::get<1>(state_); }

 private:
  static_assert(!std::is_same_v<T, E>, "a value and an error of one type cannot be told apart");
  std::variant<T, E> state_;
};

/// Success with nothing to hand back, or why not.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  /// The error; only when not `ok()` (otherwise std::bad_optional_access).
  [[nodiscard]] E& error() & { return error_.value(); }
  [[nodiscard]] const E& error() const& { return error_.value(); }

 private:
  std::optional<E> error_;
};

}  // namespace gaugelens
