/*
 * Builds the compiled-in configuration and package identity from fixed constants, turning the
 * address and version texts into structured values on the way. The parsers report bad text as
 * nullopt, and the two builders turn that into a ConfigError quoting the offending text. No state
 * is kept between calls.
 */
#include "app_config/identity.hpp"

#include <charconv>

#include "app_config/config_error.hpp"

namespace kivo::app_config {
namespace {

// Tests the character set, not the label structure. Brackets and colons are refused, so an IPv6
// literal such as [::1] does not pass.
bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  ParsedUrl url;
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  url.scheme = std::string(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The pointer check refuses trailing text such as "80x", which from_chars alone would read as
    // 80.
    if (port.empty() || ec != std::errc() || ptr != port.data() + port.size() || value == 0 ||
        value > 65535) {
      return std::nullopt;
    }
    url.port = value;
    authority = authority.substr(0, colon);
  }
  if (!valid_host(authority)) return std::nullopt;
  url.host = std::string(authority);
  return url;
}

EmbeddedAppConfig make_embedded_config() {
  EmbeddedAppConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = std::string(kIdentifier);
  auto windows = declared_windows();
  c.windows.assign(windows.begin(), windows.end());
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  c.frontend_dist = std::string(kFrontendDist);
  auto dev = parse_url(kDevServerUrl);
  if (!dev) throw ConfigError("invalid development server address `" + std::string(kDevServerUrl) + "`");
  c.dev_url = *dev;
  return c;
}

// The version must parse here, whereas make_embedded_config copies its text unchecked; a malformed
// one therefore throws only from this function.
PackageIdentity make_package_identity() {
  auto version = parse_semver(kVersion);
  if (!version) throw ConfigError("invalid version `" + std::string(kVersion) + "`");
  return PackageIdentity{std::string(kProductName), *version, std::string(kDescription),
                         std::string(kPackageName), std::string(kAuthors)};
}

}  // namespace kivo::app_config
