/*
 * Turns the loose words and texts of a status report into a small event fit for display. Input
 * arrives as an IncomingAgentEvent, which parse_query_event can fill from a URL query; validate
 * then maps the status word to a kind and passes the optional texts through sanitize_plain_text.
 * An unknown status rejects the whole event, while a blank agent or message merely becomes absent.
 * The resulting SanitizedAgentEvent writes itself as JSON, with null for absent texts.
 */
#include "companion/agent_bridge/agent_event.hpp"

#include <array>
#include <utility>
#include <vector>

#include "support/json_writer.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::agent_bridge {
std::optional<AgentStatusKind> status_from_raw(std::string_view raw) {
  std::string word(support::trim_white_space(raw));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  // Entries must be lower case because the input is lowered before the comparison: " Done "
  // becomes "done" and matches. Keep the array size equal to the number of entries, or the spare
  // ones become empty words mapped to Thinking.
  static constexpr std::array<std::pair<std::string_view, AgentStatusKind>, 24> kWords{{
      {"start", AgentStatusKind::Thinking},      {"coding", AgentStatusKind::Thinking},
      {"running", AgentStatusKind::Thinking},    {"working", AgentStatusKind::Thinking},
      {"thinking", AgentStatusKind::Thinking},   {"input", AgentStatusKind::Waiting},
      {"waiting", AgentStatusKind::Waiting},     {"confirm", AgentStatusKind::Waiting},
      {"permission", AgentStatusKind::Waiting},  {"notification", AgentStatusKind::Waiting},
      {"awaiting_confirmation", AgentStatusKind::Waiting},
      {"done", AgentStatusKind::Done},           {"stop", AgentStatusKind::Done},
      {"happy", AgentStatusKind::Done},          {"success", AgentStatusKind::Done},
      {"complete", AgentStatusKind::Done},       {"completed", AgentStatusKind::Done},
      {"err", AgentStatusKind::Error},           {"fail", AgentStatusKind::Error},
      {"error", AgentStatusKind::Error},         {"failed", AgentStatusKind::Error},
      {"idle", AgentStatusKind::Idle},           {"clear", AgentStatusKind::Idle},
      {"reset", AgentStatusKind::Idle},
  }};
  if (word.empty()) return std::nullopt;
  for (const auto& [w, kind] : kWords) {
    if (w == word) return kind;
  }
  return std::nullopt;
}

std::string_view status_name(AgentStatusKind kind) {
  switch (kind) {
    case AgentStatusKind::Thinking: return "thinking";
    case AgentStatusKind::Waiting: return "waiting";
    case AgentStatusKind::Done: return "done";
    case AgentStatusKind::Error: return "error";
    case AgentStatusKind::Idle: return "idle";
  }
  return "idle";
}

json::Value SanitizedAgentEvent::payload() const {
  return json::Value::object({{"status", json::Value(status_name(status))},
                              {"agent", agent ? json::Value(*agent) : json::Value()},
                              {"message", message ? json::Value(*message) : json::Value()}});
}

std::string SanitizedAgentEvent::to_json() const { return json::write(payload()); }

// Callable only on an rvalue, so callers write std::move(event).validate() and treat the event as
// used up.
std::variant<SanitizedAgentEvent, std::string> IncomingAgentEvent::validate() && {
  auto kind = status_from_raw(status);
  if (!kind) return std::string(kUnsupportedStatus);
  SanitizedAgentEvent out;
  out.status = *kind;
  if (agent) out.agent = sanitize_plain_text(*agent, kMaxAgentChars);
  if (message) out.message = sanitize_plain_text(*message, kMaxMessageChars);
  return out;
}

std::optional<std::string> sanitize_plain_text(std::string_view text, std::size_t max_chars) {
  std::vector<std::u32string> words;
  std::u32string current;
  for (char32_t c : support::decode_utf8_lossy(text)) {
    if (c < 32 || (c >= 127 && c <= 159)) c = ' ';
    // Brackets go before the white space test, so they do not separate words: "a<b" becomes "ab",
    // whereas a tab or newline, made a space above, does split.
    if (c == '<' || c == '>') continue;
    if (support::is_white_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.empty()) return std::nullopt;
  std::u32string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined += U' ';
    joined += w;
  }
  // A limit of 0 means no limit, which also keeps max_chars - 1 from wrapping around. With a limit
  // of 18, a text of 20 characters keeps 17 and gains the ellipsis, 18 in all.
  if (max_chars > 0 && joined.size() > max_chars) {
    joined.resize(max_chars - 1);
    joined += U'\u2026';
  }
  std::string out;
  for (char32_t c : joined) support::append_utf8(out, c);
  return out;
}

std::string percent_decode(std::string_view text) {
  return support::utf8_lossy(support::percent_decode(text, support::PlusSign::space));
}

IncomingAgentEvent parse_query_event(std::string_view query) {
  IncomingAgentEvent event;
  std::size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. An empty query still gives one
  // empty piece, whose key matches nothing.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    const std::size_t eq = piece.find('=');
    // Decoding comes after the split at '&' and '=', so escaped separators stay part of the text:
    // "message=a%26b" gives "a&b". A piece without '=' is a key with an empty value.
    const std::string key = percent_decode(piece.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
    if (key == "status") {
      event.status = value;
    } else if (key == "agent" || key == "source") {
      event.agent = value;
    } else if (key == "message" || key == "text" || key == "msg") {
      event.message = value;
    }
    start = amp + 1;
  }
  return event;
}

}  // namespace kivo::agent_bridge
