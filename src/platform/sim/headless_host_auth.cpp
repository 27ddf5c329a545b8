#include "platform/sim/headless_host_auth.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "support/random.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {
constexpr std::size_t kOutstandingSecrets = 32;

// A fetch metadata header as the browser means it (trimmed, lower case); nullopt when not sent.
std::optional<std::string> fetch_metadata(const HttpRequest& request, std::string_view name) {
  const std::string* value = request.header(name);
  if (!value) return std::nullopt;
  return support::ascii_lower(support::trim_ascii_space(*value));
}
}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool for_another_origin(const HttpRequest& request) {
  const auto site = fetch_metadata(request, "sec-fetch-site");
  return site && *site != "same-origin" && *site != "none";
}

bool a_documents_navigation(const HttpRequest& request) {
  const auto mode = fetch_metadata(request, "sec-fetch-mode");
  const auto dest = fetch_metadata(request, "sec-fetch-dest");
  if (!mode && !dest) return true;
  return mode == "navigate" && dest == "document";
}

HostAuth::HostAuth()
    : token_(support::random_hex(16)),
      run_proof_key_(support::random_hex(32)),
      page_host_(support::random_hex(16) + ".localhost"),
      session_(support::random_hex(32)) {}

std::string HostAuth::page_origin() const {
  return "http://" + page_host_ + ":" + std::to_string(static_cast<unsigned>(port_.load()));
}

HostAuth::HostKind HostAuth::host_kind(const HttpRequest& request) const {
  const std::string* host = request.header("host");
  if (!host) return HostKind::Foreign;
  const std::string p = ":" + std::to_string(static_cast<unsigned>(port_.load()));
  // Browsers send host names in lower case; the name is compared as a secret.
  const std::string lower = support::ascii_lower(*host);
  if (same_secret(lower, page_host_ + p)) return HostKind::Page;
  if (lower == "127.0.0.1" + p || lower == "localhost" + p) return HostKind::Loopback;
  const std::string_view suffix = ".localhost";
  const std::size_t name_size = lower.size() - std::min(lower.size(), suffix.size() + p.size());
  if (name_size == page_host_.size() - suffix.size() && lower.compare(name_size, std::string::npos, std::string(suffix) + p) == 0 &&
      std::all_of(lower.begin(), lower.begin() + static_cast<std::ptrdiff_t>(name_size),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return HostKind::EarlierPage;
  return HostKind::Foreign;
}

bool HostAuth::token_ok(std::string_view given) const { return same_secret(given, token_); }

bool HostAuth::has_session(const HttpRequest& request) const {
  const std::string name = cookie_name();
  for (const auto& [header, value] : request.headers) {
    if (header != "cookie") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      std::size_t semi = rest.find(';');
      std::string_view pair = support::trim_ascii_space(rest.substr(0, semi));
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == name && same_secret(pair.substr(eq + 1), session_))
        return true;
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return false;
}

std::string HostAuth::mint_login_secret() {
  std::string secret = support::random_hex(16);
  std::lock_guard<std::mutex> g(mutex_);
  if (secrets_.size() >= kOutstandingSecrets) secrets_.pop_front();
  secrets_.push_back(secret);
  return secret;
}

bool HostAuth::redeem(std::string_view secret) {
  std::lock_guard<std::mutex> g(mutex_);
  bool found = false;
  // Every entry is compared, so the time taken does not tell which one matched.
  auto it = secrets_.end();
  for (auto i = secrets_.begin(); i != secrets_.end(); ++i)
    if (same_secret(*i, secret) && !found) found = true, it = i;
  if (found) secrets_.erase(it);
  return found;
}

std::string HostAuth::cookie_name() const { return "kivo_session_" + std::to_string(static_cast<unsigned>(port_.load())); }

bool HostAuth::is_cookie_name(std::string_view name) const {
  constexpr std::string_view prefix = "kivo_session_";
  char port[8];
  const auto end = std::to_chars(port, port + sizeof port, static_cast<unsigned>(port_.load())).ptr;
  return name.size() == prefix.size() + static_cast<std::size_t>(end - port) && name.substr(0, prefix.size()) == prefix &&
         name.substr(prefix.size()) == std::string_view(port, static_cast<std::size_t>(end - port));
}

std::string HostAuth::set_cookie_value() const {
  return cookie_name() + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace kivo::platform::sim
