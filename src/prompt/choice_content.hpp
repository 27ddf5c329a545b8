#pragma once
// Pulls `choices[0].<member>.content` out of a chat-completions JSON text without building a tree.
#include <string>
#include <string_view>

namespace kivo::prompt_engine {

// True when `json_text` is valid JSON and `choices[0].<member>.content` is a string (moved into
// `out`). A key given twice counts by its last occurrence.
bool extract_choice_content(std::string_view json_text, std::string_view member, std::string& out);

}  // namespace kivo::prompt_engine
