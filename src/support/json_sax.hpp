#pragma once
// The type names a SAX handler for nlohmann::json::sax_parse declares; handlers derive from this.
#include <nlohmann/json.hpp>

namespace kivo::json {

struct SaxTypes {
  using json_t = nlohmann::json;
  using number_integer_t = json_t::number_integer_t;
  using number_unsigned_t = json_t::number_unsigned_t;
  using number_float_t = json_t::number_float_t;
  using string_t = json_t::string_t;
  using binary_t = json_t::binary_t;
};

}  // namespace kivo::json
