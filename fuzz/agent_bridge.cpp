// Feeds arbitrary bytes to the bridge's request parser and reply builder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "companion/agent_bridge/agent_http.hpp"

// Runs each input as one request through size check, parsing, reply and event serialization,
// discarding the results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kivo::agent_bridge;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const RequestPolicy policy = tcp_policy();
  // Only the first kRequestBufferSize bytes are judged here; the parser below gets the whole
  // input, however long.
  if (request_state(bytes.substr(0, kRequestBufferSize)) == RequestState::TooLarge) (void)reply_for({OutcomeKind::TooLarge, {}, {}}, false);
  const ParseOutcome outcome = parse_http_agent_request(bytes, policy);
  (void)reply_for(outcome, true);
  // Other outcome kinds stop at their reply.
  if (outcome.kind == OutcomeKind::Event) (void)outcome.event.to_json();
  return 0;
}
