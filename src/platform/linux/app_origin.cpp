/*
 * Cuts the path out of an address on the program's own origin and builds such an address from a
 * page path; both functions are stateless, and neither decodes nor normalises the path.
 */
#include "platform/linux/app_origin.hpp"

namespace kivo::platform::linux_desktop {

std::optional<std::string> app_request_path(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin);
  if (uri.size() < prefix.size()) return std::nullopt;
  // Scheme and host are case-insensitive; WebKit hands them over lower-cased, others must not pass.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(prefix.size());
  if (rest.empty()) return std::string("/");
  if (rest.front() == '/') return std::string(rest);
  if (rest.front() == '?' || rest.front() == '#') return "/" + std::string(rest);
  return std::nullopt;  // "kivo://localhost:8080/", "kivo://localhostx/"
}

std::string app_page_uri(std::string_view page) {
  std::string uri(kAppOrigin);
  if (page.empty() || page.front() != '/') uri += '/';
  uri += page;
  return uri;
}

}  // namespace kivo::platform::linux_desktop
