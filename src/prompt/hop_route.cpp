#include "prompt/hop_route.hpp"

#include <cstdlib>
#include <string_view>

#include "prompt/unicode_text.hpp"
#include "support/socket_peer/this_machine.hpp"

namespace kivo::prompt_engine {
namespace {

std::optional<std::string> part(const support::CurlLibrary& curl, CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl.url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl.free(text);
  return value;
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The variables libcurl takes a proxy from: <scheme>_proxy (for http the lower-case name alone),
// then all_proxy.
bool proxy_in_environment(std::string_view scheme) {
  const std::string lower = std::string(scheme) + "_proxy";
  if (set(lower.c_str())) return true;
  if (scheme != "http" && set(prompt_text::ascii_upper(lower).c_str())) return true;
  return set("all_proxy") || set("ALL_PROXY");
}

}  // namespace

std::optional<UrlOrigin> origin_of(const support::CurlLibrary& curl, const std::string& url) {
  const support::CurlUrl handle(curl.url());
  // Read as libcurl reads the URL it is given: a URL without a scheme is taken as http.
  constexpr unsigned kAsLibcurlReadsIt = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
  if (!handle || curl.url_set(handle.get(), CURLUPART_URL, url.c_str(), kAsLibcurlReadsIt) != CURLUE_OK)
    return std::nullopt;
  auto scheme = part(curl, handle.get(), CURLUPART_SCHEME, 0);
  auto host = part(curl, handle.get(), CURLUPART_HOST, 0);
  auto port = part(curl, handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return UrlOrigin{prompt_text::ascii_lower(*scheme), prompt_text::ascii_lower(*host), *port};
}

HopPath hop_path(const UrlOrigin& origin) {
  switch (socket_peer::where_host_leads(origin.host, proxy_in_environment(origin.scheme))) {
    case socket_peer::HostPlace::ThisMachine:
      return HopPath::this_machine;
    case socket_peer::HostPlace::Unknown:
      // A proxy would reach the name wherever it leads, this machine included, with only the
      // proxy's owner judged: without an answer the request goes directly, where the server's own
      // socket is judged whatever address the name turns out to have.
      return HopPath::unresolved;
    case socket_peer::HostPlace::Elsewhere:
      break;
  }
  return HopPath::environment;
}

support::CurlList hop_headers(const support::CurlLibrary& curl,
                              const std::vector<std::pair<std::string, std::string>>& headers, bool credentials) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    const std::string lower = prompt_text::ascii_lower(name);
    if (credentials || (lower != "authorization" && lower != "cookie"))
      list = curl.slist_append(list, (name + ": " + value).c_str());
  }
  return support::CurlList(curl.slist_append(list, "Expect:"));
}

}  // namespace kivo::prompt_engine
