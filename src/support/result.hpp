/*
 * Keeps a value at variant index 0 or an error at index 1, and every accessor goes by that index.
 */
#pragma once
// A value or an error, for operations whose failures are part of their answer.
#include <string>
#include <utility>
#include <variant>

namespace kivo::support {

template <class E>
struct Failure {
  E error;
};
template <class E>
Failure(E) -> Failure<E>;

inline Failure<std::string> fail(std::string message) { return Failure<std::string>{std::move(message)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Building by index keeps the two sides apart even when T and E are the same type, as in
  // Result<std::string>.
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Failure<F> f) : data_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Needs ok() to be true: on a failure std::get throws std::bad_variant_access, as error() does
  // on a success.
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const E& error() const { return std::get<1>(data_); }
  E& error() { return std::get<1>(data_); }
  // The held value is copied out, since the object is const; only the fallback is moved.
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> data_;
};

// Success without a value.
struct Done {
  bool operator==(const Done&) const = default;
};
template <class E = std::string>
using Status = Result<Done, E>;

}  // namespace kivo::support
