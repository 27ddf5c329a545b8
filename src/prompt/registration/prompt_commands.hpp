#pragma once
// Routes the prompt optimizer's page commands to their bodies in src/prompt.
#include "app/dispatcher.hpp"

namespace kivo::lib {

// `stream_optimize_prompt` (argument `request`) and `test_llm_connection` (argument `req`), both
// run as tasks of the asynchronous runtime.
void register_prompt_commands(CommandTable& table);

}  // namespace kivo::lib
