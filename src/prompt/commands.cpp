#include "prompt/commands.hpp"

namespace kivo::prompt_engine {

support::Result<json::Value> run_stream_optimize_prompt(const OptimizeRequest& request, const EventEmit& emit,
                                                        const EngineOptions& options) {
  const ChunkSink sink = [&](OptimizeStreamChunk chunk) { emit(kOptimizeStreamEvent, json::encode(chunk)); };
  if (auto failure = execute_streaming_optimization(request, sink, options)) return support::fail(std::move(*failure));
  return json::Value();
}

support::Result<json::Value> run_test_llm_connection(const ConnectionTestRequest& request,
                                                     const ConnectionTestOptions& options) {
  auto result = test_model_connection(request, options);
  if (!result.ok()) return support::fail(std::move(result.error()));
  return json::encode(result.value());
}

}  // namespace kivo::prompt_engine
