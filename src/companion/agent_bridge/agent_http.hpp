#pragma once
// The bridge's tiny HTTP/1.1 dialect: one request per connection, one JSON reply.
#include <string>
#include <string_view>
#include <vector>

#include "companion/agent_bridge/agent_event.hpp"

namespace kivo::agent_bridge {

inline constexpr std::size_t kRequestBufferSize = 4096;
inline constexpr unsigned short kBridgePort = 27431;
inline constexpr std::string_view kSocketPath = "/tmp/kivo-agent-bridge.sock";

// Every request that carries a browser's marks (an Origin, a Sec-Fetch-Site other than "none", a
// Sec-Fetch-Mode "navigate" or "no-cors") is refused, whatever the policy.
struct RequestPolicy {
  // When non-empty, a Host header must name one of these (lower case); guards against DNS rebinding.
  std::vector<std::string> allowed_hosts;
};

// Policy for the loopback TCP listener on `port`, and for the Unix socket (no Host check).
RequestPolicy tcp_policy(unsigned short port = kBridgePort);
RequestPolicy unix_policy();

// ForeignUser: the connection comes from another user of this machine.
enum class OutcomeKind { Health, Event, Forbidden, ForeignUser, NotFound, BadRequest, TooLarge };

struct ParseOutcome {
  OutcomeKind kind = OutcomeKind::BadRequest;
  SanitizedAgentEvent event;  // for Event
  std::string reason;         // for BadRequest
};

ParseOutcome parse_http_agent_request(std::string_view bytes, const RequestPolicy& policy);

enum class RequestState {
  Partial,   // read on
  Complete,  // a whole head and the body Content-Length asks for, or a full buffer
  TooLarge,  // the head announces a body that does not fit the buffer: refused unread
};

RequestState request_state(std::string_view buffer);

// True once reading can stop (complete, or refused as too large).
bool request_is_complete(std::string_view buffer);

// The reply for an outcome; `delivered` matters only for events. A body too large for the buffer is
// answered 413 with the limit, so a client can tell it apart from a bridge that is not there.
std::string reply_for(const ParseOutcome& outcome, bool delivered);

// "HTTP/1.1 <status>\r\nContent-Type: ...\r\nContent-Length: n\r\nConnection: close\r\n\r\n<body>"
std::string format_json_response(std::string_view status_line, std::string_view body);

}  // namespace kivo::agent_bridge
