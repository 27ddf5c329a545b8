#pragma once
// Status reports from coding agents: the words they may send, and the cleaned-up event the pet shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/json_value.hpp"

namespace kivo::agent_bridge {

enum class AgentStatusKind : std::uint8_t { Thinking = 0, Waiting = 1, Done = 2, Error = 3, Idle = 4 };

// Trims Unicode white space, lower-cases ASCII letters and maps the word; unknown words give nothing.
std::optional<AgentStatusKind> status_from_raw(std::string_view raw);
std::string_view status_name(AgentStatusKind kind);

struct SanitizedAgentEvent {
  AgentStatusKind status = AgentStatusKind::Idle;
  std::optional<std::string> agent;    // at most 18 characters
  std::optional<std::string> message;  // at most 42 characters

  // {"status":..,"agent":..|null,"message":..|null}, keys in this order: the event's payload.
  json::Value payload() const;
  std::string to_json() const;
  bool operator==(const SanitizedAgentEvent&) const = default;
};

inline constexpr std::size_t kMaxAgentChars = 18;
inline constexpr std::size_t kMaxMessageChars = 42;
inline constexpr std::string_view kUnsupportedStatus = "unsupported status";

struct IncomingAgentEvent {
  std::string status;
  std::optional<std::string> agent;
  std::optional<std::string> message;

  // The sanitised event, or the error text "unsupported status".
  std::variant<SanitizedAgentEvent, std::string> validate() &&;
};

// Control characters become spaces, angle brackets vanish, white space collapses; longer than
// max_chars (Unicode scalar values) keeps max_chars - 1 and appends an ellipsis. Blank gives nothing.
std::optional<std::string> sanitize_plain_text(std::string_view text, std::size_t max_chars);

// Bytewise %XX decoding ("+" is a space, a malformed escape stays literal), then lossy UTF-8.
std::string percent_decode(std::string_view text);

// status; agent|source; message|text|msg. Later pieces override earlier ones.
IncomingAgentEvent parse_query_event(std::string_view query);

}  // namespace kivo::agent_bridge
