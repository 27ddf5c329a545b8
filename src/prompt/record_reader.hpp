#pragma once
// Reads fixed-shape records from JSON: an object by key, or an array of the values in field order.
// Keys must have the exact JSON type; unknown keys are ignored.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kivo::prompt_engine {

class RecordReader {
 public:
  RecordReader(const nlohmann::json& value, std::string_view record_name);

  // Each returns false (and records the first error) when the key is missing or mistyped.
  bool text(std::string_view key, std::string& out, bool required = true);
  bool boolean(std::string_view key, bool& out, bool required = true);
  // The raw value of an array key, for element-wise reading by the caller.
  const nlohmann::json* array(std::string_view key, bool required = true);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(std::string message);

 private:
  const nlohmann::json* field(std::string_view key, bool required);

  const nlohmann::json& value_;
  std::string record_name_;
  std::size_t position_ = 0;  // next array index when reading the array form
  std::string error_;
};

}  // namespace kivo::prompt_engine
