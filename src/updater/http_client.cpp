/*
 * Runs one HTTPS GET at a time on a reused libcurl handle and streams the reply to the caller's
 * sinks. libcurl calls on_header for each header line and on_body for the data; both reach the
 * same Transfer through a CallbackContext on the stack of get. The head is handed over once,
 * before any body chunk, and heads of interim replies and followed redirects are held back. After
 * the transfer, get turns the libcurl code and the Transfer state into an HttpOutcome that tells a
 * stop by the caller from a failure.
 */
#include "updater/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "support/curl_library.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
namespace {

bool loopback_only_for_tests() {
  const char* v = std::getenv(std::string(kTestLoopbackOnlyVar).c_str());
  return v && std::string_view(v) == "1";
}

// Refuses every connection that would leave this machine.
curl_socket_t open_loopback_socket(void*, curlsocktype, curl_sockaddr* address) {
  bool loopback = false;
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  if (!loopback) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// State of a single get call. The sinks are borrowed pointers, valid because they outlive
// easy_perform.
struct Transfer {
  const HeadSink* on_head = nullptr;
  const ChunkSink* on_chunk = nullptr;
  long status = 0;
  std::optional<std::uint64_t> content_length;
  bool has_location = false;
  std::optional<HttpHead> head;
  bool stopped = false;

  // May be called from the header callback, the body callback and after the transfer; the first
  // call does the work and later ones return true. head is stored before the sink runs, so the
  // outcome carries it even when the sink refuses.
  bool deliver_head(const support::CurlLibrary& curl, CURL* easy) {
    if (head) return true;
    long code = status;
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    head = HttpHead{code, content_length};
    if (*on_head && !(*on_head)(*head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

struct CallbackContext {
  Transfer* transfer;
  const support::CurlLibrary* curl;
  CURL* easy;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ctx = static_cast<CallbackContext*>(user);
  Transfer& t = *ctx->transfer;
  std::string_view line(data, size * count);
  std::string lower = ascii_lower(line);
  // A status line opens a new response. Resetting here keeps the length or Location of a redirect
  // from being credited to the reply that follows it.
  if (lower.starts_with("http/")) {
    t.status = 0;
    t.content_length.reset();
    t.has_location = false;
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      std::from_chars(rest.data(), rest.data() + rest.size(), t.status);
    }
  } else if (lower.starts_with("content-length:")) {
    std::string_view v = trim(line.substr(15));
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole value must be a number: "123abc" leaves the length unknown instead of giving 123.
    if (ec == std::errc() && ptr == v.data() + v.size()) t.content_length = n;
  } else if (lower.starts_with("location:")) {
    t.has_location = true;
  } else if (line == "\r\n" || line == "\n") {
    // The blank line ends a head. A 1xx, or a 3xx with a Location, is followed by another
    // response; a 304 without Location is final and is delivered.
    bool interim = t.status < 200 || (t.status >= 300 && t.status < 400 && t.has_location);
    // Returning fewer bytes than were offered makes libcurl abort the transfer; stopped, already
    // set, marks this as the caller's choice.
    if (!interim && !t.deliver_head(*ctx->curl, ctx->easy)) return 0;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ctx = static_cast<CallbackContext*>(user);
  Transfer& t = *ctx->transfer;
  // Covers a response whose head was not delivered at the blank line, so the chunk sink never runs
  // before the head sink.
  if (!t.deliver_head(*ctx->curl, ctx->easy)) return 0;
  std::string_view chunk(data, size * count);
  if (!chunk.empty() && *t.on_chunk && !(*t.on_chunk)(chunk)) {
    t.stopped = true;
    return 0;
  }
  return size * count;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  const support::CurlLibrary* curl = nullptr;
  support::CurlEasy easy;
  std::mutex mutex;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

support::Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  std::string why;
  const support::CurlLibrary* curl = support::CurlLibrary::get(&why);
  if (!curl) return support::fail("failed to initialise the HTTP client: " + why);
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->curl = curl;
  impl->easy.reset(curl->easy_init());
  if (!impl->easy) return support::fail("failed to initialise the HTTP client");
  // The constructor is private, so std::make_shared could not reach it.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpOutcome HttpClient::get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                            const HeadSink& on_head, const ChunkSink& on_chunk) {
  // Held for the whole transfer, sinks included; a sink that calls get on the same client would
  // deadlock.
  std::lock_guard<std::mutex> guard(impl_->mutex);
  const support::CurlLibrary& curl = *impl_->curl;
  CURL* easy = impl_->easy.get();
  const HttpClientOptions& o = impl_->options;
  // Clears the options of the previous call, including pointers to its locals, while libcurl keeps
  // open connections for reuse.
  curl.easy_reset(easy);

  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_chunk = &on_chunk;
  CallbackContext ctx{&transfer, &curl, easy};
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers) header_list = curl.slist_append(header_list, (name + ": " + value).c_str());

  curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  // Without this, a proxy's reply to CONNECT would reach on_header and could be taken for the
  // server's head.
  curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An empty string turns proxies off, even those named in environment variables; leaving the
  // option unset lets libcurl use them.
  if (!o.use_system_proxy) curl.easy_setopt(easy, CURLOPT_PROXY, "");
  if (!o.user_agent.empty()) curl.easy_setopt(easy, CURLOPT_USERAGENT, o.user_agent.c_str());
  if (header_list) curl.easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  if (const char* ca = std::getenv(std::string(kTestCaBundleVar).c_str()); ca && *ca)
    curl.easy_setopt(easy, CURLOPT_CAINFO, ca);
  if (loopback_only_for_tests()) curl.easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_loopback_socket);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, &ctx);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &ctx);

  CURLcode rc = curl.easy_perform(easy);
  if (rc == CURLE_OK) transfer.deliver_head(curl, easy);  // an empty body never reached on_body
  // libcurl keeps only the pointer to the list, so it is detached from the handle before being
  // freed.
  curl.easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl.slist_free_all(header_list);

  HttpOutcome outcome;
  outcome.head = transfer.head;
  outcome.stopped = transfer.stopped;
  // A sink that ends the transfer also makes libcurl report an error, so stopped is tested to keep
  // it from counting as a failure.
  if (rc != CURLE_OK && !transfer.stopped) {
    // Without a final head the request itself failed, for example on connecting or on a refused
    // redirect; with one, the body broke off.
    outcome.failure = transfer.head ? HttpOutcome::Failure::Read : HttpOutcome::Failure::Send;
    outcome.error = error_buffer[0] ? std::string(error_buffer) : std::string(curl.easy_strerror(rc));
  }
  return outcome;
}

}  // namespace kivo::app_updater
