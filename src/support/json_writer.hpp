#pragma once
// Ordered JSON writing: members in the order they were added, non-ASCII written raw, floats in the
// shortest form that reads back to the same value (single-precision values as single precision),
// compact or pretty with two-space indentation. Non-finite floats are written as null.
#include <string>

#include "support/json_value.hpp"

namespace kivo::json {

std::string write(const Value& v);
std::string write_pretty(const Value& v);

// "1.0", "0.42", "1e21", "1.5e-7": the number as the writer prints it.
std::string format_number(Float f);
std::string format_double(double d);
std::string format_float(float f);

// Appends s as a JSON string literal.
void append_quoted(std::string& out, std::string_view s);

}  // namespace kivo::json
