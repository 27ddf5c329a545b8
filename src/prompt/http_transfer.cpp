#include "prompt/http_transfer.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "prompt/unicode_text.hpp"
#include "support/curl_library.hpp"
#include "support/socket_peer/server_owner.hpp"

namespace kivo::prompt_engine {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Millis kPollSlice{50};

std::string describe_duration(Millis d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

bool is_visible_ascii_or_tab(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The statuses the client follows when they carry a Location (301-303 as GET, 307/308 as sent).
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Redirects may raise http to https, never lower https to http.
const char* redirect_protocols_for(std::string_view url) {
  return prompt_text::ascii_lower(url.substr(0, 8)) == "https://" ? "https" : "http,https";
}

// "https", "file": the scheme of an absolute URL, lower-cased; empty for a relative one.
std::string url_scheme(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_scheme_char = [&](char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  if (!is_letter(scheme[0]) || !std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return {};
  return prompt_text::ascii_lower(scheme);
}

struct Transfer {
  const TransferCallbacks& callbacks;
  TransferHead head;
  bool has_location = false;
  std::string location_scheme;
  bool redirected = false;
  // The schemes of the last redirect followed, for saying which one was refused.
  std::string scheme;
  std::string redirect_from;
  std::string redirect_to;
  bool head_done = false;
  bool stopped_by_callback = false;
  bool cancelled = false;
  Clock::time_point last_data;
  std::stop_token stop;
  // Why a server on this machine was given nothing (it belongs to another user).
  std::optional<std::string> refusal;

  // Before each request is sent on its connection: a server on loopback must be one the user
  // trusts, whatever name or redirect led there.
  int before_request(const char* server_ip, int server_port, const char* client_ip, int client_port) {
    refusal = socket_peer::refuse_local_server({server_ip, server_port, client_ip, client_port});
    return refusal ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  }

  // Header lines arrive one at a time; a status line starts a new head (1xx heads are skipped).
  size_t on_header(std::string_view line) {
    if (cancelled || stop.stop_requested()) {
      cancelled = true;
      return 0;
    }
    last_data = Clock::now();
    if (prompt_text::starts_with(line, "HTTP/")) {
      head = TransferHead{};
      has_location = false;
      location_scheme.clear();
      const size_t sp = line.find(' ');
      if (sp != std::string_view::npos) head.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
      return line.size();
    }
    std::string_view trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.remove_suffix(1);
    if (trimmed.empty()) {
      // The head of a redirect the client follows is not the answer.
      if (has_location && is_followed_redirect(head.status)) {
        redirected = true;
        redirect_from = scheme;
        if (!location_scheme.empty()) scheme = location_scheme;
        redirect_to = scheme;
        return line.size();
      }
      if (head.status >= 200 && !head_done) {
        head_done = true;
        if (callbacks.on_head && !callbacks.on_head(head)) {
          stopped_by_callback = true;
          return 0;
        }
      }
      return line.size();
    }
    const size_t colon = trimmed.find(':');
    if (colon != std::string_view::npos && prompt_text::ascii_lower(trimmed.substr(0, colon)) == "location") {
      has_location = true;
      std::string_view target = trimmed.substr(colon + 1);
      while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
      location_scheme = url_scheme(target);
    }
    if (colon != std::string_view::npos &&
        prompt_text::ascii_lower(trimmed.substr(0, colon)) == "content-type") {
      std::string_view value = trimmed.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      head.content_type = is_visible_ascii_or_tab(value) ? std::string(value) : std::string();
    }
    return line.size();
  }

  size_t on_write(std::string_view data) {
    if (cancelled || stop.stop_requested()) {
      cancelled = true;
      return 0;
    }
    last_data = Clock::now();
    if (callbacks.on_body && !callbacks.on_body(data)) {
      stopped_by_callback = true;
      return 0;
    }
    return data.size();
  }
};

size_t header_cb(char* ptr, size_t size, size_t n, void* user) {
  return static_cast<Transfer*>(user)->on_header(std::string_view(ptr, size * n));
}

size_t write_cb(char* ptr, size_t size, size_t n, void* user) {
  return static_cast<Transfer*>(user)->on_write(std::string_view(ptr, size * n));
}

int prereq_cb(void* user, char* server_ip, char* client_ip, int server_port, int client_port) {
  return static_cast<Transfer*>(user)->before_request(server_ip, server_port, client_ip, client_port);
}

int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stop.stop_requested()) t->cancelled = true;
  return t->cancelled ? 1 : 0;
}

TransferResult failure(TransferFailure kind, std::string message, bool timed_out = false) {
  return TransferResult{kind, timed_out, std::move(message)};
}

}  // namespace

TransferResult run_http_post(const TransferRequest& request, const TransferLimits& limits,
                             const TransferCallbacks& callbacks, std::stop_token stop) {
  std::string why;
  const support::CurlLibrary* curl = support::CurlLibrary::get(&why);
  if (!curl) return failure(TransferFailure::setup, "failed to initialise the HTTP client: " + why);
  support::CurlEasy easy(curl->easy_init());
  support::CurlMulti multi(curl->multi_init());
  if (!easy || !multi) return failure(TransferFailure::setup, "failed to initialise the HTTP client");

  Transfer t{callbacks};
  t.stop = stop;
  t.scheme = url_scheme(request.url);
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers)
    raw_headers = curl->slist_append(raw_headers, (name + ": " + value).c_str());
  raw_headers = curl->slist_append(raw_headers, "Expect:");  // no 100-continue round trip
  support::CurlList headers(raw_headers);

  CURL* e = easy.get();
  curl->easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl->easy_setopt(e, CURLOPT_POST, 1L);
  curl->easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  curl->easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, header_cb);
  curl->easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, write_cb);
  curl->easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress_cb);
  curl->easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl->easy_setopt(e, CURLOPT_PREREQFUNCTION, prereq_cb);
  curl->easy_setopt(e, CURLOPT_PREREQDATA, &t);
  // Loopback never goes through a proxy, whichever way it is written (a proxy would reach the
  // server for us, and only the proxy's owner would be judged); the user's own exemptions still hold.
  // The range form needs libcurl 7.86; older ones match the literal addresses.
  std::string no_proxy = "localhost,127.0.0.1,127.0.0.0/8,::1,0.0.0.0,::,::ffff:127.0.0.1,::ffff:0.0.0.0";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* v = std::getenv(name); v && *v) {
      no_proxy.append(",").append(v);
      break;
    }
  }
  curl->easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str());
  // A proxy's "200 Connection established" must not pass for the server's head.
  curl->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Followed like a browser would: 307/308 keep the method and body; credentials stay with the
  // origin they were meant for (libcurl drops Authorization when the host or port changes).
  curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl->easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols_for(request.url));
  curl->easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024L);

  if (curl->multi_add_handle(multi.get(), e) != CURLM_OK)
    return failure(TransferFailure::setup, "failed to initialise the HTTP client");
  // Wake the poll at once when the caller cancels.
  std::stop_callback wake(stop, [curl, m = multi.get()] { curl->multi_wakeup(m); });

  const Clock::time_point start = Clock::now();
  t.last_data = start;
  std::optional<CURLcode> done;
  for (;;) {
    int running = 0;
    curl->multi_perform(multi.get(), &running);
    int queued = 0;
    while (CURLMsg* msg = curl->multi_info_read(multi.get(), &queued))
      if (msg->msg == CURLMSG_DONE) done = msg->data.result;
    if (done || running == 0) break;

    const Clock::time_point now = Clock::now();
    if (stop.stop_requested()) t.cancelled = true;
    if (t.cancelled) break;
    Millis wait = kPollSlice;
    if (!t.head_done && limits.head_deadline.count() > 0) {
      const auto left = std::chrono::duration_cast<Millis>(start + limits.head_deadline - now);
      if (left.count() <= 0)
        return failure(TransferFailure::head_deadline,
                       "no response head within " + describe_duration(limits.head_deadline), true);
      wait = std::min(wait, left);
    }
    if (t.head_done && limits.idle.count() > 0) {
      const auto left = std::chrono::duration_cast<Millis>(t.last_data + limits.idle - now);
      if (left.count() <= 0)
        return failure(TransferFailure::timeout,
                       "operation timed out: no data received for " + describe_duration(limits.idle), true);
      wait = std::min(wait, left);
    }
    curl->multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())), nullptr);
  }
  curl->multi_remove_handle(multi.get(), e);

  if (t.cancelled || stop.stop_requested()) return failure(TransferFailure::cancelled, "request cancelled");
  if (t.stopped_by_callback) return {};
  if (t.refusal) return failure(TransferFailure::send, *t.refusal);
  const CURLcode code = done.value_or(CURLE_OK);
  if (code == CURLE_OK) return {};
  std::string message = errbuf[0] ? std::string(errbuf) : std::string(curl->easy_strerror(code));
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (code == CURLE_UNSUPPORTED_PROTOCOL && t.redirected)
    message = "refused a redirect from " + t.redirect_from + " to " + t.redirect_to;
  const bool timed_out = code == CURLE_OPERATION_TIMEDOUT;
  if (!t.head_done) return failure(TransferFailure::send, std::move(message), timed_out);
  return failure(timed_out ? TransferFailure::timeout : TransferFailure::read, std::move(message), timed_out);
}

}  // namespace kivo::prompt_engine
