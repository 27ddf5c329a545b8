#pragma once
// Errors of the JSON reader and of record decoding. The texts use one fixed wording ("missing field
// `version`", "duplicate field `pub_date`", "invalid type: integer `1`, expected a boolean") because
// they reach users and stored error reports verbatim; errors found while reading a document carry
// the line and column where reading stopped.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::json {

struct Position {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based; 0 at the very start of a line
  bool operator==(const Position&) const = default;
};

struct Error {
  std::string message;
  std::optional<Position> position;

  // "message at line L column C", or just the message when no position is known.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = support::Result<T, Error>;

// Thrown by decoders; converted to Error at the top-level entry points.
class DecodeError : public std::runtime_error {
 public:
  DecodeError(std::string message, Offset at) : std::runtime_error(std::move(message)), at_(at) {}
  Offset at() const { return at_; }

 private:
  Offset at_;
};

// Describes a value the way type errors name what they found: "integer `1`", "string \"x\"",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe_unexpected(const Value& v);

[[noreturn]] void throw_invalid_type(const Value& found, std::string_view expected);
[[noreturn]] void throw_invalid_value(const Value& found, std::string_view expected);
[[noreturn]] void throw_invalid_length(std::size_t len, std::string_view expected, Offset at);
[[noreturn]] void throw_missing_field(std::string_view name, Offset at);
[[noreturn]] void throw_duplicate_field(std::string_view name, Offset at);
// expected names the variants: "unknown variant `Beta`, expected one of `stable`, `beta`".
[[noreturn]] void throw_unknown_variant(const Value& found, std::string_view variants_list);

// Line and column of an offset in a text.
Position position_of(std::string_view text, Offset offset);

}  // namespace kivo::json
