#pragma once
// Bodies of the asynchronous page commands `stream_optimize_prompt` and `test_llm_connection`.
// They block until done; the dispatcher runs them as tasks and only routes.
#include <cstddef>
#include <functional>
#include <string_view>

#include "prompt/connection_test.hpp"
#include "prompt/streaming_engine.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace kivo::prompt_engine {

inline constexpr std::string_view kOptimizeStreamEvent = "kivo://optimize-stream";

// Sends one event to every page; a failed emission is the emitter's concern, never the stream's.
using EventEmit = std::function<void(std::string_view event, const json::Value& payload)>;

inline constexpr std::size_t kMaxStreamIdBytes = 64;

// Emits each chunk as "kivo://optimize-stream" as soon as it is made; resolves with null after
// the final chunk, or rejects with the engine's failure text. A request that names its stream
// (`streamId`: 1-64 letters, digits, `-` or `_`; anything else is refused before the model is
// asked) gets every chunk tagged with the name and its place (`stream`, `seq` from 0): events reach
// every page, and a page's stream can lose some on the way (a relay that went, a frozen tab).
support::Result<json::Value> run_stream_optimize_prompt(const OptimizeRequest& request, const EventEmit& emit,
                                                        const EngineOptions& options = {});

// Resolves with {"ok":true,"latencyMs":N,"message":...}; every failure rejects.
support::Result<json::Value> run_test_llm_connection(const ConnectionTestRequest& request,
                                                     const ConnectionTestOptions& options = {});

}  // namespace kivo::prompt_engine
