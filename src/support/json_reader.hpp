#pragma once
// Strict JSON reading: the whole text must be one JSON value followed only by white space; integers
// and floats stay apart; duplicate keys are kept so records can reject them; nesting deeper than
// 128 levels is refused. Every JSON the program takes in (bridge and host request bodies, page
// messages, files) is read here, so one text is accepted or refused alike everywhere.
#include <string_view>

#include "support/json_error.hpp"
#include "support/json_value.hpp"

namespace kivo::json {

inline constexpr std::size_t kMaxDepth = 128;

Result<Value> parse(std::string_view text);

}  // namespace kivo::json
