/*
 * Turns a request path into a normalised key, then tries that key and its fallbacks in order until
 * the table yields a body. The content type is worked out from the key that matched, not from the
 * path requested.
 */
#include "app_config/asset_serve.hpp"

#include "app_config/content_type.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::app_config {
std::string normalize_request_path(std::string_view request_path) {
  std::string_view path = request_path;
  // Cutting before decoding keeps an escaped %3F or %23 as part of the file name.
  if (std::size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = support::utf8_lossy(support::percent_decode(path));
  // "/" has lost its slash by now, so it lands here too and ends as "/index.html".
  if (decoded.empty()) decoded = "index.html";
  if (decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  return decoded;
}

ServedAsset serve(const AssetTable& table, std::string_view request_path) {
  ServedAsset served;
  served.requested = normalize_request_path(request_path);
  const std::string& path = served.requested;

  struct Step {
    std::string key;
    std::string diagnostic;
  };
  const Step steps[] = {
      {path, ""},
      {path + ".html", "Asset `" + path + "` not found; fallback to " + path + ".html"},
      {path + "/index.html", "Asset `" + path + "` not found; fallback to " + path + "/index.html"},
      {"/index.html", "Asset `" + path + "` not found; fallback to index.html"},
  };
  for (const Step& step : steps) {
    // Recorded before the lookup: "/pet" served from "/pet.html" leaves one line, a complete miss
    // leaves three.
    if (!step.diagnostic.empty()) served.diagnostics.push_back(step.diagnostic);
    if (auto body = table.lookup(step.key)) {
      served.found = true;
      served.key = step.key;
      served.body = std::move(*body);
      served.mime_type = std::string(mime_type_for(served.key, served.body));
      served.content_type = content_type_header(served.mime_type);
      return served;
    }
  }
  return served;
}

}  // namespace kivo::app_config
