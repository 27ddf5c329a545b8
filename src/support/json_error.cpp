/*
 * Builds the wording of JSON errors and turns byte offsets into lines and columns. The throw_*
 * functions raise a DecodeError holding a text and an offset, which position_of can resolve later
 * against the document. Type, value and variant errors use the offset where the offending value
 * ends; for the others the caller supplies it.
 */
#include "support/json_error.hpp"

#include "support/json_writer.hpp"

namespace kivo::json {

std::string Error::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

std::string describe_unexpected(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int: return "integer `" + std::to_string(v.as_i64()) + "`";
    case Value::Kind::Uint: return "integer `" + std::to_string(v.as_u64()) + "`";
    case Value::Kind::Float: return "floating point `" + format_number(v.as_float()) + "`";
    // Written as JSON, so quotes and escapes are part of the text.
    case Value::Kind::String: return "string " + write(v);
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

void throw_invalid_type(const Value& found, std::string_view expected) {
  throw DecodeError("invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected),
                    found.end_offset());
}

void throw_invalid_value(const Value& found, std::string_view expected) {
  throw DecodeError("invalid value: " + describe_unexpected(found) + ", expected " + std::string(expected),
                    found.end_offset());
}

void throw_invalid_length(std::size_t len, std::string_view expected, Offset at) {
  throw DecodeError("invalid length " + std::to_string(len) + ", expected " + std::string(expected), at);
}

void throw_missing_field(std::string_view name, Offset at) {
  throw DecodeError("missing field `" + std::string(name) + "`", at);
}

void throw_duplicate_field(std::string_view name, Offset at) {
  throw DecodeError("duplicate field `" + std::string(name) + "`", at);
}

void throw_unknown_variant(const Value& found, std::string_view variants_list) {
  // A string is shown bare, because the message puts its own backticks around it.
  std::string shown = found.is_string() ? found.as_string() : describe_unexpected(found);
  throw DecodeError("unknown variant `" + shown + "`, expected " + std::string(variants_list),
                    found.end_offset());
}

Position position_of(std::string_view text, Offset offset) {
  // An offset beyond the text is taken as its end, which also keeps the loop in bounds.
  if (offset > text.size()) offset = text.size();
  Position p{1, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = offset - line_start;
  return p;
}

}  // namespace kivo::json
