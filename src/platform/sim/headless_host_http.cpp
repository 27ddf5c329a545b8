#include "platform/sim/headless_host_http.hpp"

#include <algorithm>
#include <charconv>

#include "platform/page_policy.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (lower(support::trim_ascii_space(list.substr(start, end - start))) == token) return true;
    start = end + 1;
  }
  return false;
}

// Control bytes other than tab never belong in a header value or the request target.
bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

}  // namespace

const std::string* HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return &value;
  return nullptr;
}

std::optional<std::string> HttpRequest::query_param(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    std::size_t eq = pair.find('=');
    if (support::percent_decode(pair.substr(0, eq), support::PlusSign::space) == name)
      return eq == std::string_view::npos ? std::string()
                                          : support::percent_decode(pair.substr(eq + 1), support::PlusSign::space);
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

void HttpRequestParser::reset() {
  state_ = State::Head;
  error_status_ = 0;
  error_text_.clear();
  pending_.clear();
  line_begin_ = 0;
  in_cookie_line_ = false;
  cookie_pair_.clear();
  cookie_pair_dropped_ = false;
  cookie_bytes_ = 0;
  kept_cookies_.clear();
  kept_cookie_count_ = 0;
  request_ = HttpRequest{};
  mode_ = BodyMode::None;
  remaining_ = 0;
  trailer_bytes_ = 0;
}

std::size_t HttpRequestParser::fail(int status, std::string text) {
  state_ = State::Failed;
  error_status_ = status;
  error_text_ = std::move(text);
  return 0;
}

std::size_t HttpRequestParser::feed(std::string_view data) {
  std::size_t used = 0;
  if (state_ == State::Head) {
    used = feed_head(data);
    if (state_ != State::Body) return used;
    data.remove_prefix(used);
  }
  if (state_ == State::Body) used += feed_body(data);
  return used;
}

// The head is taken a line at a time up to its first empty line (one that is not the very first
// line: an empty line before the request line is tolerated).
std::size_t HttpRequestParser::feed_head(std::string_view data) {
  constexpr std::string_view kCookie = "cookie:";
  std::size_t used = 0;
  while (used < data.size() && state_ == State::Head) {
    const std::size_t nl = data.find('\n', used);
    if (in_cookie_line_) {
      const std::size_t upto = nl == std::string_view::npos ? data.size() : nl;
      if (!take_cookie_bytes(data.substr(used, upto - used))) return used;
      used = upto;
      if (nl == std::string_view::npos) break;
      ++used;
      end_cookie_line();
      continue;
    }
    const std::size_t upto = nl == std::string_view::npos ? data.size() : nl + 1;
    const std::size_t room = limits_.max_head + 1 - std::min(pending_.size(), limits_.max_head + 1);
    const std::size_t take = std::min(upto - used, room);
    pending_.append(data.substr(used, take));
    used += take;
    const std::string_view line = std::string_view(pending_).substr(line_begin_);
    if (limits_.keeps_cookie && line_begin_ > 0 && line.size() >= kCookie.size() &&
        lower(line.substr(0, kCookie.size())) == kCookie) {
      std::string_view rest = line.substr(kCookie.size());
      const bool whole = !rest.empty() && rest.back() == '\n';
      if (whole) rest.remove_suffix(1);
      const std::string value(rest);
      pending_.resize(line_begin_);
      in_cookie_line_ = true;
      if (!take_cookie_bytes(value)) return used;
      if (whole) end_cookie_line();
      continue;
    }
    if (pending_.size() > limits_.max_head) return fail(431, "request head too large"), used;
    if (pending_.empty() || pending_.back() != '\n') break;
    const bool empty_line = line == "\n" || line == "\r\n";
    if (empty_line && line_begin_ > 0) {
      pending_.resize(line_begin_);
      if (!parse_head()) return used;
      pending_.clear();
      line_begin_ = 0;
      break;
    }
    line_begin_ = pending_.size();
  }
  return used;
}

bool HttpRequestParser::take_cookie_bytes(std::string_view bytes) {
  cookie_bytes_ += bytes.size();
  if (cookie_bytes_ > limits_.max_cookie_bytes) return fail(431, "cookies too large"), false;
  while (!bytes.empty()) {
    const std::size_t semi = bytes.find(';');
    const std::string_view piece = bytes.substr(0, semi);
    if (!cookie_pair_dropped_) {
      if (cookie_pair_.size() + piece.size() > limits_.max_kept_cookie + 2) {
        cookie_pair_dropped_ = true;  // longer than any kept cookie: only its end is looked for
        cookie_pair_.clear();
      } else {
        cookie_pair_.append(piece);
      }
    }
    if (semi == std::string_view::npos) break;
    end_cookie_pair();
    bytes.remove_prefix(semi + 1);
  }
  return true;
}

void HttpRequestParser::end_cookie_pair() {
  const std::string_view pair = support::trim_ascii_space(cookie_pair_);
  const std::size_t eq = pair.find('=');
  if (!cookie_pair_dropped_ && eq != std::string_view::npos && pair.size() <= limits_.max_kept_cookie &&
      kept_cookie_count_ < limits_.kept_cookies && limits_.keeps_cookie(pair.substr(0, eq))) {
    if (!kept_cookies_.empty()) kept_cookies_ += "; ";
    kept_cookies_.append(pair);
    ++kept_cookie_count_;
  }
  cookie_pair_.clear();
  cookie_pair_dropped_ = false;
}

// What is kept of the line joins the head as a Cookie line of its own.
void HttpRequestParser::end_cookie_line() {
  end_cookie_pair();
  in_cookie_line_ = false;
  if (!kept_cookies_.empty()) pending_.append("cookie: " + kept_cookies_ + "\r\n");
  kept_cookies_.clear();
  line_begin_ = pending_.size();
}

bool HttpRequestParser::parse_head() {
  std::vector<std::string_view> lines;
  std::string_view head = pending_;
  while (!head.empty()) {
    std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  // Tolerate empty lines before the request line (RFC 9112 2.2).
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  if (first == lines.size()) return fail(400, "empty request"), false;

  std::string_view rl = lines[first];
  std::size_t sp1 = rl.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : rl.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || rl.find(' ', sp2 + 1) != std::string_view::npos)
    return fail(400, "malformed request line"), false;
  std::string_view method = rl.substr(0, sp1), target = rl.substr(sp1 + 1, sp2 - sp1 - 1), version = rl.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), [](unsigned char c) { return is_token_char(c); }))
    return fail(400, "malformed method"), false;
  if (target.empty() || target[0] != '/' || has_control(target) || target.find(' ') != std::string_view::npos)
    return fail(400, "malformed request target"), false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail(505, "HTTP version not supported"), false;

  HttpRequest& r = request_;
  r.method = std::string(method);
  r.target = std::string(target);
  std::size_t q = target.find('?');
  r.path = std::string(target.substr(0, q));
  r.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));

  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') return fail(400, "folded header line"), false;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail(400, "malformed header line"), false;
    std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); }))
      return fail(400, "malformed header name"), false;
    std::string_view value = support::trim_ascii_space(line.substr(colon + 1));
    if (has_control(value)) return fail(400, "control byte in a header"), false;
    if (r.headers.size() >= limits_.max_headers) return fail(431, "too many headers"), false;
    r.headers.emplace_back(lower(name), std::string(value));
  }

  const std::string* connection = r.header("connection");
  r.keep_alive = version == "HTTP/1.1" ? !(connection && has_token(*connection, "close"))
                                       : (connection && has_token(*connection, "keep-alive"));

  std::optional<std::size_t> length;
  bool chunked = false;
  for (const auto& [name, value] : r.headers) {
    if (name == "transfer-encoding") {
      if (lower(value) != "chunked" || chunked) return fail(501, "unsupported transfer encoding"), false;
      chunked = true;
    } else if (name == "content-length") {
      std::size_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
        if (ec == std::errc::result_out_of_range) return fail(413, "request body too large"), false;
        return fail(400, "malformed Content-Length"), false;
      }
      if (length && *length != n) return fail(400, "conflicting Content-Length"), false;
      length = n;
    }
  }
  // Both framings at once is how requests are smuggled: refuse it.
  if (chunked && length) return fail(400, "both Content-Length and chunked"), false;
  if (chunked) {
    mode_ = BodyMode::ChunkSize;
    state_ = State::Body;
  } else if (length && *length > 0) {
    if (*length > limits_.max_body) return fail(413, "request body too large"), false;
    mode_ = BodyMode::Sized;
    remaining_ = *length;
    r.body.reserve(*length);
    state_ = State::Body;
  } else {
    state_ = State::Done;
  }
  return true;
}

// One line (without its line end) of a chunked body, gathered across calls in pending_.
bool HttpRequestParser::take_line(std::string_view data, std::size_t& used, std::string& line) {
  std::size_t nl = data.find('\n', used);
  std::size_t upto = nl == std::string_view::npos ? data.size() : nl + 1;
  pending_.append(data.substr(used, upto - used));
  used = upto;
  if (nl == std::string_view::npos) return false;
  line.swap(pending_);
  pending_.clear();
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::size_t HttpRequestParser::feed_body(std::string_view data) {
  std::size_t used = 0;
  std::string& body = request_.body;
  while (used < data.size() && state_ == State::Body) {
    switch (mode_) {
      case BodyMode::Sized:
      case BodyMode::ChunkData: {
        std::size_t n = std::min(remaining_, data.size() - used);
        body.append(data.substr(used, n));
        used += n;
        remaining_ -= n;
        if (remaining_ == 0) {
          if (mode_ == BodyMode::Sized) state_ = State::Done;
          else mode_ = BodyMode::ChunkDataEnd;
        }
        break;
      }
      case BodyMode::ChunkSize:
      case BodyMode::ChunkDataEnd:
      case BodyMode::Trailers: {
        std::string line;
        bool whole = take_line(data, used, line);
        if (pending_.size() > 1024 && mode_ != BodyMode::Trailers) return fail(400, "malformed chunk"), used;
        if (mode_ == BodyMode::Trailers) trailer_bytes_ += whole ? line.size() + 2 : 0;
        if (mode_ == BodyMode::Trailers && trailer_bytes_ + pending_.size() > limits_.max_head)
          return fail(431, "request trailers too large"), used;
        if (!whole) break;
        if (mode_ == BodyMode::ChunkDataEnd) {
          if (!line.empty()) return fail(400, "malformed chunk"), used;
          mode_ = BodyMode::ChunkSize;
        } else if (mode_ == BodyMode::Trailers) {
          if (line.empty()) state_ = State::Done;
        } else {
          std::string_view size_text = line;
          size_text = size_text.substr(0, size_text.find(';'));
          size_text = support::trim_ascii_space(size_text);
          std::size_t size = 0;
          auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
          if (size_text.empty() || ec != std::errc() || end != size_text.data() + size_text.size()) {
            if (ec == std::errc::result_out_of_range) return fail(413, "request body too large"), used;
            return fail(400, "malformed chunk size"), used;
          }
          if (size > limits_.max_body - body.size()) return fail(413, "request body too large"), used;
          if (size == 0) {
            mode_ = BodyMode::Trailers;
          } else {
            mode_ = BodyMode::ChunkData;
            remaining_ = size;
          }
        }
        break;
      }
      case BodyMode::None:
        state_ = State::Done;
        break;
    }
  }
  return used;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

namespace {

// What every answer carries, streams included: no caching or sniffing, and nothing that lets
// another origin frame it, embed it, hold its window or learn where it came from; a page states
// its own policy, anything else allows nothing.
void append_common_headers(std::string& out, const std::vector<std::pair<std::string, std::string>>& extra) {
  out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  out += "Cross-Origin-Resource-Policy: same-origin\r\nCross-Origin-Opener-Policy: same-origin\r\n";
  out += std::string(kFrameOptionsHeader) + ": " + std::string(kFrameOptionsDeny) + "\r\nReferrer-Policy: no-referrer\r\n";
  bool has_policy = false;
  for (const auto& [name, value] : extra) {
    out += name + ": " + value + "\r\n";
    has_policy = has_policy || support::ascii_lower(name) == "content-security-policy";
  }
  if (!has_policy) out += "Content-Security-Policy: default-src 'none'; " + std::string(kNoFrameAncestors) + "\r\n";
}

}  // namespace

std::string serialize_response(const HttpResponse& response, bool keep_alive) {
  std::string out;
  out.reserve(response.body.size() + 256);
  out += "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason_phrase(response.status);
  out += "\r\n";
  if (!response.content_type.empty()) out += "Content-Type: " + response.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  append_common_headers(out, response.headers);
  out += keep_alive && !response.close ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  out += response.body;
  return out;
}

std::string event_stream_head() {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
  append_common_headers(out, {});
  out += "Connection: close\r\n\r\n";
  return out;
}

}  // namespace kivo::platform::sim
