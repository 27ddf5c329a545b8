#pragma once
// Where one request of a redirect chain goes and what it may carry there: straight to a server on
// this machine (never through a proxy, which would reach it for us while only the proxy's owner is
// judged), and the credentials only to the origin they were given for.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/curl_library.hpp"

namespace kivo::prompt_engine {

// A URL's scheme and host (lower-cased, an IPv6 host in brackets) and its port, the scheme's own
// when the URL names none.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const UrlOrigin&) const = default;
};

// Nothing when the URL cannot be read.
std::optional<UrlOrigin> origin_of(const support::CurlLibrary& curl, const std::string& url);

// How one request reaches its server.
enum class HopPath {
  environment,   // as the environment says: its proxy for the scheme, unless the user's no_proxy names the host
  this_machine,  // directly: the host is this machine's, written as an address in any form, as
                 // localhost, or as a name that resolves there
  unresolved,    // directly: a proxy is set, but the name gave no answer in time to tell whether it
                 // leads here; the owner check then judges the address the connection reaches
};

// Names are looked up only when the environment names a proxy for the scheme; without one the
// connection is judged by the address it reaches.
HopPath hop_path(const UrlOrigin& origin);

// The request's header lines for one request of the chain: the credentials (Authorization, Cookie)
// only with `credentials`, and never a 100-continue round trip.
support::CurlList hop_headers(const support::CurlLibrary& curl,
                              const std::vector<std::pair<std::string, std::string>>& headers, bool credentials);

}  // namespace kivo::prompt_engine
