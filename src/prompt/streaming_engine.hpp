#pragma once
// One prompt rewrite: preprocess, assemble the messages, stream from a chat-completions endpoint,
// strip the header lines, append the deep appendix, audit the must-keep tokens, end with a final chunk.
#include <optional>
#include <stop_token>
#include <string>

#include "prompt/answer_stream.hpp"
#include "prompt/http_transfer.hpp"
#include "prompt/model_defaults.hpp"
#include "prompt/optimize_request.hpp"

namespace kivo::prompt_engine {

inline constexpr double kTemperature = 0.35;
// Error bodies are read only this far.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;
// A non-streamed answer larger than this is refused rather than held.
inline constexpr std::size_t kMaxJsonBodyBytes = 16 * 1024 * 1024;

// The model's rewrite may be a few times longer than the input (a one-line idea becomes a
// structured prompt), never more than 1 MiB; past that the transfer is stopped with an error.
inline constexpr std::size_t kMaxRewriteBytes = 1024 * 1024;
inline constexpr std::size_t kMinRewriteCapBytes = 64 * 1024;
inline constexpr std::size_t kRewriteInputFactor = 8;
std::size_t rewrite_cap_bytes(std::string_view raw_input);

struct EngineOptions {
  TransferLimits limits{Millis{8000}, Millis{14000}, Millis{45000}, Millis{300000}};
  // Cancelling stops the transfer where it stands; no further chunk is sent.
  std::stop_token stop;
  // Bound of the model's text; none means rewrite_cap_bytes of the request's input.
  std::optional<std::size_t> max_output_bytes;
};

// The request body, members in sorted order and without spaces.
std::string build_chat_request_body(std::string_view model, std::string_view system_message,
                                    std::string_view user_message);

// Success: nothing; failure: the text that rejects the call. All output goes through `sink`.
std::optional<std::string> execute_streaming_optimization(const OptimizeRequest& request, const ChunkSink& sink,
                                                          const EngineOptions& options = {});

}  // namespace kivo::prompt_engine
