#include "prompt/http_transfer.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "prompt/hop_route.hpp"
#include "prompt/unicode_text.hpp"
#include "support/curl_library.hpp"
#include "support/socket_peer/server_owner.hpp"
#include "support/socket_peer/this_machine.hpp"

namespace kivo::prompt_engine {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Millis kPollSlice{50};
constexpr int kMaxRedirects = 10;

std::string describe_duration(Millis d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

bool is_visible_ascii_or_tab(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The statuses followed when they carry a Location (301-303 as GET, 307/308 as sent).
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
  // The head that just ended is a redirect to follow: its body is not the answer.
  bool redirect_head = false;
  bool head_done = false;
  bool stopped_by_callback = false;
  bool cancelled = false;
  Clock::time_point last_data;
  std::stop_token stop;
  // Why a server on this machine was given nothing (it belongs to another user).
  std::optional<std::string> refusal;
  // The host of a request sent around the proxy because its name did not resolve in time; empty
  // when the request took its usual way.
  std::string unresolved_host;

  // A new request of the chain starts with nothing heard.
  void next_hop() {
    head = TransferHead{};
    has_location = false;
    redirect_head = false;
  }

  // Before each request is sent on its connection: a server on this machine must be one the user
  // trusts, whatever name, address or redirect led there.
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
      const size_t sp = line.find(' ');
      if (sp != std::string_view::npos) head.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
      return line.size();
    }
    std::string_view trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.remove_suffix(1);
    if (trimmed.empty()) {
      // The head of a redirect that will be followed is not the answer.
      if (has_location && is_followed_redirect(head.status)) {
        redirect_head = true;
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
    if (colon != std::string_view::npos && prompt_text::ascii_lower(trimmed.substr(0, colon)) == "location")
      has_location = true;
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
    if (redirect_head) return data.size();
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

// Why a request that found no server went without the proxy the environment names; a user whose
// network is reached only through it learns what to change.
std::string around_proxy(const Transfer& t) {
  if (t.unresolved_host.empty()) return {};
  return " (tried without the proxy: " + t.unresolved_host + " did not resolve within " +
         describe_duration(socket_peer::kNameLookupBound) +
         ", and a name that may lead to this machine is never handed to a proxy)";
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
  char errbuf[CURL_ERROR_SIZE] = {0};

  CURL* e = easy.get();
  curl->easy_setopt(e, CURLOPT_POST, 1L);
  curl->easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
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
  // A proxy's "200 Connection established" must not pass for the server's head.
  curl->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024L);
  // Redirects are followed here, one request at a time, so that each is routed on its own: libcurl
  // would send every hop through the same proxy settings, and its no-proxy list cannot name every
  // way of writing loopback.
  curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Wake the poll at once when the caller cancels.
  std::stop_callback wake(stop, [curl, m = multi.get()] { curl->multi_wakeup(m); });

  const Clock::time_point start = Clock::now();
  t.last_data = start;
  const std::optional<UrlOrigin> first = origin_of(*curl, request.url);
  std::string url = request.url;
  std::optional<CURLcode> done;
  for (int followed = 0;; ++followed) {
    const std::optional<UrlOrigin> origin = origin_of(*curl, url);
    // Followed like a browser would: 307/308 keep the method and body, 301-303 ask again with GET;
    // the key goes only to the origin it was given for.
    const bool same_origin = origin && first && *origin == *first;
    const support::CurlList headers = hop_headers(*curl, request.headers, same_origin);
    curl->easy_setopt(e, CURLOPT_URL, url.c_str());
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    // This machine, and a name that may lead to it, are reached directly, whatever proxy the
    // environment names; elsewhere the environment decides (the user's no_proxy included).
    const HopPath path = origin ? hop_path(*origin) : HopPath::environment;
    curl->easy_setopt(e, CURLOPT_PROXY, path == HopPath::environment ? static_cast<const char*>(nullptr) : "");
    t.unresolved_host = path == HopPath::unresolved ? origin->host : std::string();
    const auto spent = std::chrono::duration_cast<Millis>(Clock::now() - start);
    curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, (limits.total - spent).count())));
    t.next_hop();
    errbuf[0] = '\0';
    done.reset();

    if (curl->multi_add_handle(multi.get(), e) != CURLM_OK)
      return failure(TransferFailure::setup, "failed to initialise the HTTP client");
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
                         "no response head within " + describe_duration(limits.head_deadline) + around_proxy(t), true);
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
    if (t.cancelled || stop.stop_requested() || t.stopped_by_callback || t.refusal) break;
    if (done.value_or(CURLE_OK) != CURLE_OK || !t.redirect_head) break;

    const std::string from = url_scheme(url);
    char* location = nullptr;
    if (curl->easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
      return failure(TransferFailure::send, "refused a redirect from " + from + " to an address that cannot be read");
    const std::string to = url_scheme(location);
    // Redirects may raise http to https, never lower https to http.
    if ((to != "http" && to != "https") || (from == "https" && to != "https"))
      return failure(TransferFailure::send, "refused a redirect from " + from + " to " + to);
    if (followed == kMaxRedirects)
      return failure(TransferFailure::send, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    if (t.head.status == 301 || t.head.status == 302 || t.head.status == 303) curl->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    url = location;
  }

  if (t.cancelled || stop.stop_requested()) return failure(TransferFailure::cancelled, "request cancelled");
  if (t.stopped_by_callback) return {};
  if (t.refusal) return failure(TransferFailure::send, *t.refusal);
  const CURLcode code = done.value_or(CURLE_OK);
  if (code == CURLE_OK) return {};
  std::string message = errbuf[0] ? std::string(errbuf) : std::string(curl->easy_strerror(code));
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const bool timed_out = code == CURLE_OPERATION_TIMEDOUT;
  if (!t.head_done) return failure(TransferFailure::send, message + around_proxy(t), timed_out);
  return failure(timed_out ? TransferFailure::timeout : TransferFailure::read, std::move(message), timed_out);
}

}  // namespace kivo::prompt_engine
