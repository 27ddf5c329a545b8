#pragma once
// HTTP/1.1 as the headless page host speaks it: an incremental request parser with hard limits
// (head size, header count, body size whether sized or chunked) and responses written as one
// buffer. No I/O here: the server feeds it bytes.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::platform::sim {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target up to '?'
  std::string query;   // after '?', still encoded
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
  std::string body;
  bool keep_alive = true;

  // The value of a header (name in lower case); the first when repeated.
  const std::string* header(std::string_view lower_name) const;
  // A query parameter, percent-decoded.
  std::optional<std::string> query_param(std::string_view name) const;
};

struct HttpLimits {
  std::size_t max_head = 16 * 1024;  // request line and headers, and a chunked body's trailers
  std::size_t max_headers = 64;
  std::size_t max_body = 8u << 20;
  // When set, Cookie lines are read apart from the head: only the cookies it names are kept (up to
  // kept_cookies of them, each name=value pair up to max_kept_cookie bytes) and the rest are read and
  // dropped, up to max_cookie_bytes in all. A page of anyone's under a name the browser counts as the
  // same site can fill the browser's cookies for it (180 of 4 KB each), and that must not lock the
  // user out of every page.
  std::function<bool(std::string_view name)> keeps_cookie;
  std::size_t max_cookie_bytes = 2u << 20;
  std::size_t max_kept_cookie = 256;
  std::size_t kept_cookies = 32;
};

class HttpRequestParser {
 public:
  enum class State { Head, Body, Done, Failed };

  explicit HttpRequestParser(HttpLimits limits = {}) : limits_(limits) {}

  // Consumes bytes of one request; returns how many it used (bytes after the request's end
  // belong to the next one). Call again with more bytes while the state is Head or Body.
  std::size_t feed(std::string_view data);

  State state() const { return state_; }
  // The head is complete (state Body or Done): the request's line and headers can be judged
  // before any of its body is read.
  bool head_complete() const { return state_ == State::Body || state_ == State::Done; }
  // Failed: the status to answer with (400, 413, 431, 501, 505) and a short reason.
  int error_status() const { return error_status_; }
  const std::string& error_text() const { return error_text_; }

  HttpRequest& request() { return request_; }
  // Ready for the next request on the same connection.
  void reset();

 private:
  enum class BodyMode { None, Sized, ChunkSize, ChunkData, ChunkDataEnd, Trailers };
  std::size_t fail(int status, std::string text);
  std::size_t feed_head(std::string_view data);
  bool parse_head();
  // A Cookie line read apart from the head (see HttpLimits::keeps_cookie).
  bool take_cookie_bytes(std::string_view bytes);
  void end_cookie_pair();
  void end_cookie_line();
  std::size_t feed_body(std::string_view data);
  bool take_line(std::string_view data, std::size_t& used, std::string& line);

  HttpLimits limits_;
  State state_ = State::Head;
  int error_status_ = 0;
  std::string error_text_;
  std::string pending_;  // head bytes, or a partial chunk-size / trailer line
  std::size_t line_begin_ = 0;  // where the head's last, unfinished line starts in pending_
  bool in_cookie_line_ = false;
  std::string cookie_pair_;  // the pair being read, while it may still be one that is kept
  bool cookie_pair_dropped_ = false;
  std::size_t cookie_bytes_ = 0;
  std::string kept_cookies_;  // "a=1; b=2" of the line being read
  std::size_t kept_cookie_count_ = 0;
  HttpRequest request_;
  BodyMode mode_ = BodyMode::None;
  std::size_t remaining_ = 0;  // of the sized body or the current chunk
  std::size_t trailer_bytes_ = 0;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  bool close = false;  // end the connection after this answer
};

// Status line, headers and body in one buffer (one write on the socket). Every answer carries
// Cache-Control: no-store and never a CORS header.
std::string serialize_response(const HttpResponse& response, bool keep_alive);
// The head of an event stream: the same headers as every other answer, no length, ends the
// connection when the stream does.
std::string event_stream_head();

std::string_view reason_phrase(int status);

}  // namespace kivo::platform::sim
