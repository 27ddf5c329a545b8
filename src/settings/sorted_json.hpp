#pragma once
// JSON objects as maps: members sorted by key in byte order at every level, a repeated key
// keeping its last value. Arrays keep their order.
#include "support/json_value.hpp"

namespace kivo::settings_json {

json::Value with_sorted_keys(const json::Value& v);

}  // namespace kivo::settings_json
