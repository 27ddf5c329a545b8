/*
 * Works out what one buffered HTTP request to the agent bridge means and builds the JSON reply,
 * without touching a socket itself. A reader asks request_state, or request_is_complete, whether
 * it holds enough bytes, then hands the buffer and a RequestPolicy to parse_http_agent_request.
 * That checks the headers first, then path and method, and turns the query string or the JSON body
 * into an event that has to pass validate. The resulting ParseOutcome goes to reply_for, which
 * picks the status line and body. Nothing is kept between calls.
 */
#include "companion/agent_http.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::agent_bridge {
namespace {

// Origins the program's own pages are served from (custom scheme and its http form).
constexpr std::string_view kAppOrigins[] = {"kivo://localhost", "http://kivo.localhost"};

using support::ascii_lower;

constexpr auto trim_ascii = support::trim_ascii_space;

// Cuts at each '\n' and drops one '\r' before it, so CRLF and bare LF input both work: "a\r\nb"
// gives "a" and "b". Empty text still yields one empty line, and the parser's lines.front() relies
// on that. The views point into the caller's text.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

ParseOutcome bad_request(std::string reason) {
  ParseOutcome out;
  out.kind = OutcomeKind::BadRequest;
  out.reason = std::move(reason);
  return out;
}

ParseOutcome simple(OutcomeKind kind) {
  ParseOutcome out;
  out.kind = kind;
  return out;
}

// JSON null counts as absent. Any other non-string throws, which event_from_json catches and turns
// into a rejected payload.
std::optional<std::string> optional_text(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw std::invalid_argument("wrong type");
  return v.get<std::string>();
}

// The JSON body as an event: an object with optional "status", "agent", "message", or the same
// three fields in array form. Wrong types are errors.
std::optional<IncomingAgentEvent> event_from_json(std::string_view body) {
  // With exceptions switched off, malformed JSON comes back as a discarded value instead of
  // throwing.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  IncomingAgentEvent event;
  try {
    if (j.is_object()) {
      if (auto it = j.find("status"); it != j.end()) {
        if (!it->is_string()) return std::nullopt;
        event.status = it->get<std::string>();
      }
      if (auto it = j.find("agent"); it != j.end()) event.agent = optional_text(*it);
      if (auto it = j.find("message"); it != j.end()) event.message = optional_text(*it);
    } else if (j.is_array() && j.size() <= 3) {
      // Trailing elements may be left out, and null skips one: ["done", null, "hi"] sets status
      // and message but no agent. A fourth element fails the size test above and rejects the body.
      if (j.size() > 0) {
        if (!j[0].is_string()) return std::nullopt;
        event.status = j[0].get<std::string>();
      }
      if (j.size() > 1) event.agent = optional_text(j[1]);
      if (j.size() > 2) event.message = optional_text(j[2]);
    } else {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return event;
}

// Query and body events both end here, so whatever validate refuses becomes a bad request carrying
// its error text.
ParseOutcome from_validated(IncomingAgentEvent event) {
  auto result = std::move(event).validate();
  if (auto* error = std::get_if<std::string>(&result)) return bad_request(*error);
  ParseOutcome out;
  out.kind = OutcomeKind::Event;
  out.event = std::get<SanitizedAgentEvent>(std::move(result));
  return out;
}

// The result includes its surrounding quotes. The replace handler swaps invalid UTF-8 for U+FFFD,
// where the default handler would throw.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

RequestPolicy tcp_policy(unsigned short port) {
  RequestPolicy p;
  p.allowed_origins.assign(std::begin(kAppOrigins), std::end(kAppOrigins));
  const std::string suffix = ":" + std::to_string(port);
  p.allowed_hosts = {"127.0.0.1" + suffix, "localhost" + suffix};
  return p;
}

// Leaves allowed_hosts unfilled; an empty list turns the Host check off.
RequestPolicy unix_policy() {
  RequestPolicy p;
  p.allowed_origins.assign(std::begin(kAppOrigins), std::end(kAppOrigins));
  return p;
}

ParseOutcome parse_http_agent_request(std::string_view bytes, const RequestPolicy& policy) {
  // This string owns the decoded text and the views below point into it, so it has to outlive
  // them.
  const std::string text = support::utf8_lossy(bytes);
  std::string_view view(text);
  // A CRLF blank line is looked for first and a bare LF pair only when there is none; sep_len is
  // the number of bytes to skip to reach the body.
  std::size_t head_end = view.find("\r\n\r\n");
  std::size_t sep_len = 4;
  if (head_end == std::string_view::npos) {
    head_end = view.find("\n\n");
    sep_len = 2;
  }
  if (head_end == std::string_view::npos) return bad_request("incomplete http header");
  const std::string_view head = view.substr(0, head_end);
  // The body is everything after the blank line. Content-Length plays no part here, only in
  // request_state.
  const std::string_view body = view.substr(head_end + sep_len);

  const auto lines = split_lines(head);
  const std::string_view request_line = lines.front();
  if (head.empty() || request_line.empty()) return bad_request("empty request line");

  // Header checks come before routing, so a refused origin gets 403 even on /health. Lines without
  // a colon are skipped.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim_ascii(lines[i].substr(0, colon)));
    const std::string value = ascii_lower(trim_ascii(lines[i].substr(colon + 1)));
    if (name == "sec-fetch-site" && value == "cross-site") return simple(OutcomeKind::Forbidden);
    // An empty Origin value passes; any other must equal a listed origin once trimmed and
    // lowercased.
    if (name == "origin" && !value.empty() &&
        std::find(policy.allowed_origins.begin(), policy.allowed_origins.end(), value) ==
            policy.allowed_origins.end()) {
      return simple(OutcomeKind::Forbidden);
    }
    if (name == "host" && !policy.allowed_hosts.empty() &&
        std::find(policy.allowed_hosts.begin(), policy.allowed_hosts.end(), value) == policy.allowed_hosts.end()) {
      return simple(OutcomeKind::Forbidden);
    }
  }

  // Method and target are the first two white-space separated words of the request line.
  std::vector<std::string_view> words;
  // For "POST /notify?status=done HTTP/1.1" this collects "POST" and "/notify?status=done". It
  // stops at two words, so the HTTP version is not looked at.
  for (std::size_t i = 0; i < request_line.size() && words.size() < 2;) {
    while (i < request_line.size() && (request_line[i] == ' ' || request_line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < request_line.size() && request_line[j] != ' ' && request_line[j] != '\t') ++j;
    if (j > i) words.push_back(request_line.substr(i, j - i));
    i = j;
  }
  const std::string method = ascii_lower(words.size() > 0 ? words[0] : std::string_view());
  const std::string_view target = words.size() > 1 ? words[1] : std::string_view();
  const std::size_t qmark = target.find('?');
  // Without a '?' qmark is npos, and substr then keeps the whole target.
  const std::string_view path = target.substr(0, qmark);
  const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);

  if (path == "/health" || path == "/ping") {
    return method == "get" ? simple(OutcomeKind::Health) : simple(OutcomeKind::NotFound);
  }
  if (path != "/agent-event" && path != "/notify") return simple(OutcomeKind::NotFound);
  if (method == "get") return from_validated(parse_query_event(query));
  if (method != "post") return bad_request("unsupported http method");

  // NUL bytes around the body are stripped first, since the JSON parser would reject them.
  std::string_view raw_body = body;
  while (!raw_body.empty() && raw_body.front() == '\0') raw_body.remove_prefix(1);
  while (!raw_body.empty() && raw_body.back() == '\0') raw_body.remove_suffix(1);
  const std::string_view trimmed = support::trim_white_space(raw_body);
  // A POST with an empty body takes its event from the query string, just as a GET does.
  if (trimmed.empty()) return from_validated(parse_query_event(query));
  auto event = event_from_json(trimmed);
  if (!event) return bad_request("invalid json payload");
  // The query can only fill in an empty status: {"agent":"x"} posted with ?status=done gives
  // status "done" and agent "x", while an agent or message in the query is ignored.
  if (event->status.empty() && !query.empty()) {
    IncomingAgentEvent from_query = parse_query_event(query);
    if (!from_query.status.empty()) event->status = std::move(from_query.status);
  }
  return from_validated(std::move(*event));
}

// Complete means the reader can stop, either because head and declared body are in or because the
// buffer is full without a usable head end. With a 100-byte head and Content-Length 20, it stays
// Partial until 120 bytes have arrived.
RequestState request_state(std::string_view buffer) {
  const std::size_t i = buffer.find("\r\n\r\n");
  if (i == std::string_view::npos || i + 4 > kRequestBufferSize)
    return buffer.size() >= kRequestBufferSize ? RequestState::Complete : RequestState::Partial;
  std::uint64_t length = 0;
  for (std::string_view line : split_lines(buffer.substr(0, i + 4))) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_lower(trim_ascii(line.substr(0, colon))) != "content-length") continue;
    std::string_view value = trim_ascii(line.substr(colon + 1));
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The whole value must be decimal digits that fit 64 bits. An unusable header is passed over,
    // the first usable one wins, and with none the length stays 0.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) continue;
    length = parsed;
    break;
  }
  // Comparing with the remaining room first keeps the sum below from wrapping on a huge declared
  // length.
  const std::uint64_t room = kRequestBufferSize - (i + 4);
  if (length > room) return RequestState::TooLarge;
  return buffer.size() >= i + 4 + length ? RequestState::Complete : RequestState::Partial;
}

// TooLarge counts as complete too, because reading more would not help.
bool request_is_complete(std::string_view buffer) { return request_state(buffer) != RequestState::Partial; }

std::string format_json_response(std::string_view status_line, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status_line;
  out += "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
  // The length is in bytes, which is what std::string_view::size gives for UTF-8 text.
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

// The delivered flag matters only for Event outcomes. BadRequest leaves the switch and shares the
// final return, where json_string escapes the reason.
std::string reply_for(const ParseOutcome& outcome, bool delivered) {
  switch (outcome.kind) {
    case OutcomeKind::Health:
      return format_json_response("200 OK", R"({"ok":true,"service":"kivo-agent-bridge"})");
    case OutcomeKind::Event:
      return format_json_response("200 OK", delivered ? R"({"ok":true,"delivered":true})"
                                                      : R"({"ok":true,"delivered":false})");
    case OutcomeKind::Forbidden:
      return format_json_response("403 Forbidden", R"({"ok":false,"error":"forbidden origin"})");
    case OutcomeKind::NotFound:
      return format_json_response("404 Not Found", R"({"ok":false,"error":"not found"})");
    case OutcomeKind::TooLarge:
      return format_json_response(
          "413 Payload Too Large",
          R"({"ok":false,"error":"request too large: at most )" + std::to_string(kRequestBufferSize) + R"( bytes"})");
    case OutcomeKind::BadRequest:
      break;
  }
  return format_json_response("400 Bad Request", R"({"ok":false,"error":)" + json_string(outcome.reason) + "}");
}

}  // namespace kivo::agent_bridge
