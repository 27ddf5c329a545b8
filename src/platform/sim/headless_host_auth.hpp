#pragma once
// Who may use the headless page host. Bridge calls carry the run's token (printed on standard
// output only). Pages are served under a host name made at random for each run (<random>.localhost,
// which browsers resolve to loopback): browsers keep cookies apart by host but not by port, so a
// cookie scoped to 127.0.0.1 would also go to every other local server, and an origin of its own
// for each run holds nothing that whoever had the port before left in the browser. A browser proves it was opened by the user who started the program with a one-time secret from
// the announced address, exchanged for an HttpOnly, SameSite=Strict session cookie of that host
// alone; only pages requested with that cookie get the token.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/sim/headless_host_http.hpp"

namespace kivo::platform::sim {

class HostAuth {
 public:
  HostAuth();

  void set_port(std::uint16_t port) { port_ = port; }
  const std::string& token() const { return token_; }
  // The key the run's pages check its answers to their challenges with (headless_run_proof.hpp):
  // it rides in their bootstrap only, and no request ever carries it.
  const std::string& run_proof_key() const { return run_proof_key_; }

  // "<random>.localhost": secret like the token (a page that knew it could send the browser, and
  // its cookie, to a server of its own under that name).
  const std::string& page_host() const { return page_host_; }
  // "http://<page host>:<port>": where browsers open the pages.
  std::string page_origin() const;

  enum class HostKind { Foreign, Loopback, Page, EarlierPage };
  // Page: Host is <page host>:<port>; Loopback: 127.0.0.1:<port> or localhost:<port> (tools with
  // the token); EarlierPage: a pages' name of the same shape on this port (an old tab of an
  // earlier run); anything else is foreign (DNS rebinding, another port).
  HostKind host_kind(const HttpRequest& request) const;
  bool token_ok(std::string_view given) const;
  // The request carries this run's session cookie.
  bool has_session(const HttpRequest& request) const;

  // A fresh one-time secret for the login address; the oldest unused ones lapse.
  std::string mint_login_secret();
  // True once for each minted secret.
  bool redeem(std::string_view secret);

  // "kivo_session_<port>": cookies are not kept apart by port, two hosts must not share one.
  std::string cookie_name() const;
  bool is_cookie_name(std::string_view name) const;
  std::string set_cookie_value() const;

 private:
  std::atomic<std::uint16_t> port_{0};  // set once the port is bound, read by the I/O thread
  std::string token_;
  std::string run_proof_key_;
  std::string page_host_;
  std::string session_;
  std::mutex mutex_;
  std::deque<std::string> secrets_;
};

// A browser made the request for a page of another origin (Sec-Fetch-Site "same-site" or
// "cross-site"): a page of another user under the run's name on a port of its own is same-site
// with the pages, so the browser sends it the session cookie. Only the pages' own requests
// ("same-origin") and addresses the user opened ("none": typed, pasted, handed over by a
// program) come without the mark of another origin; tools send no such header.
bool for_another_origin(const HttpRequest& request);

// The browser loads the response as the document of a tab (Sec-Fetch-Mode "navigate", Sec-Fetch-Dest
// "document"), or no browser asks (tools send neither header). A page that fetches a page, frames
// it or starts it as a worker reads what it gets: an origin's page need not be the run's (another
// program may have held the port meanwhile), so what carries the token goes to tabs alone.
bool a_documents_navigation(const HttpRequest& request);

// Compares secrets in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace kivo::platform::sim
