#pragma once
// Routes the prompt optimizer's page commands to their bodies in src/prompt. Header-only so that
// the app shell, which already links the prompt library, compiles it without a library cycle.
#include "app/dispatcher.hpp"
#include "prompt/commands.hpp"

namespace kivo::lib {

// `stream_optimize_prompt` (argument `request`) and `test_llm_connection` (argument `req`). Their
// bodies wait on the network for up to minutes, so they run on the runtime's blocking pool.
inline void register_prompt_commands(CommandTable& table) {
  table.blocking("stream_optimize_prompt", [](AppHandle& app, const Args& args) -> CommandResult {
    const auto request = args.required<prompt_engine::OptimizeRequest>("request");
    return prompt_engine::run_stream_optimize_prompt(
        request, [&app](std::string_view event, const json::Value& payload) { (void)app.emit(event, payload); });
  });
  table.blocking("test_llm_connection", [](AppHandle&, const Args& args) -> CommandResult {
    return prompt_engine::run_test_llm_connection(args.required<prompt_engine::ConnectionTestRequest>("req"));
  });
}

}  // namespace kivo::lib
