/*
 * Reads one HTTP request from raw bytes, decides what it asks for and writes the JSON reply. While
 * bytes arrive, request_state tells the reader whether to go on, stop or refuse;
 * parse_http_agent_request then takes the collected buffer, checks the headers against the policy,
 * and routes by path and method. Reports from a query or a JSON body both end in from_validated,
 * so they obey the same status and text rules. The result travels as a ParseOutcome, which
 * reply_for turns into a complete response. The functions keep no state between calls.
 */
#include "companion/agent_bridge/agent_http.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::agent_bridge {
namespace {

using support::ascii_lower;

constexpr auto trim_ascii = support::trim_ascii_space;

// Gives at least one line even for empty text, which lets the parser call front() without a check.
// The views point into the text, so it must outlive them.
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

// Coding agents and curl send none of these; a browser marks every request it makes with at
// least one, and any page on this machine (another port is the same site) could reach the bridge
// through an image, a form or a fetch. The program's own pages never call the bridge.
bool made_by_a_browser(std::string_view name, std::string_view value) {
  if (name == "origin") return !value.empty();
  if (name == "sec-fetch-site") return value != "none";
  if (name == "sec-fetch-mode") return value == "navigate" || value == "no-cors";
  return false;
}

std::string_view trim_nuls(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\0');
  if (first == std::string_view::npos) return {};
  // Only NULs at the two ends go; find_last_not_of cannot fail here because a non-NUL byte was
  // found above.
  return text.substr(first, text.find_last_not_of('\0') - first + 1);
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

// Absent for null; the text for a string; a wrong type throws.
std::optional<std::string> optional_text(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  // Thrown to leave event_from_json from any depth; its catch turns this into a refused body.
  if (!v.is_string()) throw std::invalid_argument("wrong type");
  return v.as_string();
}

// The JSON body as an event: an object with optional "status", "agent", "message", or the same
// three fields in array form. Wrong types are errors. The body is read by the program's one JSON
// reader, so what the headless host refuses (a NUL, trailing text) the bridge refuses too.
std::optional<IncomingAgentEvent> event_from_json(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  const json::Value& j = *parsed;
  IncomingAgentEvent event;
  try {
    if (j.is_object()) {
      if (const auto* v = j.find("status")) {
        // Unlike agent and message, a status that is present must be a string: null is refused
        // here. A missing status stays empty, so the query may still supply it.
        if (!v->is_string()) return std::nullopt;
        event.status = v->as_string();
      }
      if (const auto* v = j.find("agent")) event.agent = optional_text(*v);
      if (const auto* v = j.find("message")) event.message = optional_text(*v);
    } else if (j.is_array() && j.as_array().size() <= 3) {
      const auto& items = j.as_array();
      if (items.size() > 0) {
        if (!items[0].is_string()) return std::nullopt;
        event.status = items[0].as_string();
      }
      if (items.size() > 1) event.agent = optional_text(items[1]);
      if (items.size() > 2) event.message = optional_text(items[2]);
    } else {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return event;
}

ParseOutcome from_validated(IncomingAgentEvent event) {
  auto result = std::move(event).validate();
  if (auto* error = std::get_if<std::string>(&result)) return bad_request(*error);
  ParseOutcome out;
  out.kind = OutcomeKind::Event;
  out.event = std::get<SanitizedAgentEvent>(std::move(result));
  return out;
}

std::string json_string(std::string_view text) {
  // The replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw while the
  // error reply is being built.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

RequestPolicy tcp_policy(unsigned short port) {
  RequestPolicy p;
  const std::string suffix = ":" + std::to_string(port);
  // The port is part of the comparison, so with port 27431 a Host of "localhost:27431" passes
  // while "localhost" or "localhost:80" is forbidden.
  p.allowed_hosts = {"127.0.0.1" + suffix, "localhost" + suffix};
  return p;
}

RequestPolicy unix_policy() { return RequestPolicy{}; }

ParseOutcome parse_http_agent_request(std::string_view bytes, const RequestPolicy& policy) {
  // CR and LF survive lossy decoding unchanged, so the head ends at the same place in the bytes.
  std::size_t head_end = bytes.find("\r\n\r\n");
  // Bare LF line ends are accepted only when no CRLF blank line exists; sep_len records how many
  // separator bytes to skip before the body.
  std::size_t sep_len = 4;
  if (head_end == std::string_view::npos) {
    head_end = bytes.find("\n\n");
    sep_len = 2;
  }
  if (head_end == std::string_view::npos) return bad_request("incomplete http header");
  // The lines, the method and target words and the query are all views into this string, so it has
  // to live until the function returns.
  const std::string head_text = support::utf8_lossy(bytes.substr(0, head_end));
  const std::string_view head = head_text;
  // The body stays as sent: the JSON reader judges its bytes.
  const std::string_view body = bytes.substr(head_end + sep_len);

  const auto lines = split_lines(head);
  const std::string_view request_line = lines.front();
  if (head.empty() || request_line.empty()) return bad_request("empty request line");

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim_ascii(lines[i].substr(0, colon)));
    const std::string value = ascii_lower(trim_ascii(lines[i].substr(colon + 1)));
    // Headers are judged before the path, so even a health check is refused when it carries a
    // browser's marks. Names and values are lowered first, which is why the policy's hosts must be
    // lower case.
    if (made_by_a_browser(name, value)) return simple(OutcomeKind::Forbidden);
    if (name == "host" && !policy.allowed_hosts.empty() &&
        std::find(policy.allowed_hosts.begin(), policy.allowed_hosts.end(), value) == policy.allowed_hosts.end()) {
      return simple(OutcomeKind::Forbidden);
    }
  }

  // Method and target are the first two white-space separated words of the request line.
  std::vector<std::string_view> words;
  // Stops after two words, leaving the protocol version unread: "GET /notify?status=done HTTP/1.1"
  // yields "GET" and "/notify?status=done". The j > i test keeps trailing blanks from adding an
  // empty word.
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
  // Without a '?', qmark is npos and substr returns the whole target as the path.
  const std::string_view path = target.substr(0, qmark);
  const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);

  if (path == "/health" || path == "/ping") {
    return method == "get" ? simple(OutcomeKind::Health) : simple(OutcomeKind::NotFound);
  }
  if (path != "/agent-event" && path != "/notify") return simple(OutcomeKind::NotFound);
  if (method == "get") return from_validated(parse_query_event(query));
  if (method != "post") return bad_request("unsupported http method");

  // Clients written in C may send their string's terminating NUL; one inside the JSON stays refused.
  const std::string_view trimmed = support::trim_white_space(trim_nuls(body));
  // A POST without a body may carry its report in the query, exactly as a GET does.
  if (trimmed.empty()) return from_validated(parse_query_event(query));
  auto event = event_from_json(trimmed);
  if (!event) return bad_request("invalid json payload");
  // Only the status is borrowed from the query; the other fields stay as the body gave them. A
  // body of {"message":"hi"} sent to /notify?status=done becomes status done with message "hi".
  if (event->status.empty() && !query.empty()) {
    IncomingAgentEvent from_query = parse_query_event(query);
    if (!from_query.status.empty()) event->status = std::move(from_query.status);
  }
  return from_validated(std::move(*event));
}

RequestState request_state(std::string_view buffer) {
  const std::size_t i = buffer.find("\r\n\r\n");
  // Without a head end inside the first 4096 bytes, a full buffer counts as Complete so that
  // reading stops; the parser then judges what is there.
  if (i == std::string_view::npos || i + 4 > kRequestBufferSize)
    return buffer.size() >= kRequestBufferSize ? RequestState::Complete : RequestState::Partial;
  std::uint64_t length = 0;
  for (std::string_view line : split_lines(buffer.substr(0, i + 4))) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_lower(trim_ascii(line.substr(0, colon))) != "content-length") continue;
    std::string_view value = trim_ascii(line.substr(colon + 1));
    // from_chars accepts no plus sign, so one is removed beforehand: "+12" counts as 12.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    std::uint64_t parsed = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // A value that is empty, overflows or has trailing text is passed over and the search goes on;
    // the first usable Content-Length wins, and with none the length stays 0.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) continue;
    length = parsed;
    break;
  }
  // The head and body share the buffer: a head of 196 bytes, blank line included, leaves 3900, so
  // a Content-Length of 3900 fits and 3901 is TooLarge. Testing this first also keeps the sum
  // below from overflowing.
  const std::uint64_t room = kRequestBufferSize - (i + 4);
  if (length > room) return RequestState::TooLarge;
  return buffer.size() >= i + 4 + length ? RequestState::Complete : RequestState::Partial;
}

bool request_is_complete(std::string_view buffer) { return request_state(buffer) != RequestState::Partial; }

std::string format_json_response(std::string_view status_line, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status_line;
  out += "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
  // The length counts the bytes of the body, not its characters.
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

// parse_http_agent_request itself returns neither ForeignUser nor TooLarge; code that refuses a
// connection for those reasons has to set the kind itself.
std::string reply_for(const ParseOutcome& outcome, bool delivered) {
  switch (outcome.kind) {
    case OutcomeKind::Health:
      return format_json_response("200 OK", R"({"ok":true,"service":"kivo-agent-bridge"})");
    case OutcomeKind::Event:
      return format_json_response("200 OK", delivered ? R"({"ok":true,"delivered":true})"
                                                      : R"({"ok":true,"delivered":false})");
    case OutcomeKind::Forbidden:
      return format_json_response("403 Forbidden", R"({"ok":false,"error":"forbidden origin"})");
    case OutcomeKind::ForeignUser:
      return format_json_response("403 Forbidden", R"({"ok":false,"error":"forbidden user"})");
    case OutcomeKind::NotFound:
      return format_json_response("404 Not Found", R"({"ok":false,"error":"not found"})");
    case OutcomeKind::TooLarge:
      return format_json_response(
          "413 Payload Too Large",
          R"({"ok":false,"error":"request too large: at most )" + std::to_string(kRequestBufferSize) + R"( bytes"})");
    case OutcomeKind::BadRequest:
      // Leaves the switch for the 400 reply below, the one answer that carries the outcome's own
      // reason.
      break;
  }
  return format_json_response("400 Bad Request", R"({"ok":false,"error":)" + json_string(outcome.reason) + "}");
}

}  // namespace kivo::agent_bridge
