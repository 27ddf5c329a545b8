/*
 * Runs both page commands to their end and turns the outcome into a JSON value or a failure text.
 * While the engine works, the sink numbers and emits its chunks one by one; the return value tells
 * only how the run ended.
 */
#include "prompt/commands.hpp"

#include <cstdint>

#include "support/text.hpp"

namespace kivo::prompt_engine {

support::Result<json::Value> run_stream_optimize_prompt(const OptimizeRequest& request, const EventEmit& emit,
                                                        const EngineOptions& options) {
  // The name rides on every chunk: a short token, like a page's document id.
  const auto& name = request.streamId;
  if (name && (name->empty() || name->size() > kMaxStreamIdBytes || !support::ascii_alnum_or(*name, "-_")))
    return support::fail(std::string("invalid streamId"));
  // The sink captures this counter by reference, so numbering restarts at 0 with each call.
  // Without a name, `stream` and `seq` stay as the engine left them.
  std::uint64_t next = 0;
  const ChunkSink sink = [&](OptimizeStreamChunk chunk) {
    if (name) {
      chunk.stream = *name;
      chunk.seq = next++;
    }
    emit(kOptimizeStreamEvent, json::encode(chunk));
  };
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
