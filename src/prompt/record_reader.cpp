/*
 * Reads the members of one JSON value, by key from an object or by position from an array. The
 * typed readers all look up through field() and then check the type. Once an error is recorded,
 * field() returns null, so callers can read every member in a row and check ok() at the end.
 */
#include "prompt/record_reader.hpp"

namespace kivo::prompt_engine {

namespace {

std::string_view type_name(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

}  // namespace

// Only a reference to the JSON is kept, so the value must outlive the reader.
RecordReader::RecordReader(const nlohmann::json& value, std::string_view record_name)
    : value_(value), record_name_(record_name) {
  if (!value_.is_object() && !value_.is_array())
    fail("invalid type: " + std::string(type_name(value_)) + ", expected " + record_name_);
}

void RecordReader::fail(std::string message) {
  // The first error wins. Since ok() tests for an empty string, a message must not be empty.
  if (error_.empty()) error_ = std::move(message);
}

const nlohmann::json* RecordReader::field(std::string_view key, bool required) {
  if (!ok()) return nullptr;
  const nlohmann::json* found = nullptr;
  if (value_.is_object()) {
    auto it = value_.find(key);
    if (it != value_.end()) found = &*it;
  } else if (position_ < value_.size()) {
    found = &value_[position_];
  }
  // Moves on even when nothing was found, so the order of the calls is the array's layout: the
  // third read takes index 2.
  ++position_;
  if (!found && required) fail("missing field `" + std::string(key) + "`");
  return found;
}

bool RecordReader::text(std::string_view key, std::string& out, bool required) {
  const nlohmann::json* v = field(key, required);
  // Null while ok() holds means an absent optional member: out keeps its value and the read
  // succeeds. An explicit JSON null is found, and so fails the type check.
  if (!v) return ok();
  if (!v->is_string()) {
    fail("invalid type for `" + std::string(key) + "`: " + std::string(type_name(*v)) + ", expected a string");
    return false;
  }
  out = v->get<std::string>();
  return true;
}

bool RecordReader::boolean(std::string_view key, bool& out, bool required) {
  const nlohmann::json* v = field(key, required);
  if (!v) return ok();
  if (!v->is_boolean()) {
    fail("invalid type for `" + std::string(key) + "`: " + std::string(type_name(*v)) + ", expected a boolean");
    return false;
  }
  out = v->get<bool>();
  return true;
}

const nlohmann::json* RecordReader::array(std::string_view key, bool required) {
  const nlohmann::json* v = field(key, required);
  if (!v) return nullptr;
  if (!v->is_array()) {
    fail("invalid type for `" + std::string(key) + "`: " + std::string(type_name(*v)) + ", expected an array");
    return nullptr;
  }
  return v;
}

}  // namespace kivo::prompt_engine
