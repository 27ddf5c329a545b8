#pragma once
// Serving a page request from the asset table: path normalisation, the fallbacks
// (path.html, path/index.html, /index.html) and the content type.
#include <string>
#include <string_view>
#include <vector>

#include "app_config/asset_table.hpp"

namespace kivo::app_config {

struct ServedAsset {
  bool found = false;         // false only when not even /index.html is in the table
  std::string requested;      // the normalised path ("/pet")
  std::string key;            // the key actually served ("/pet.html")
  std::string body;
  std::string mime_type;      // "text/html", "text/css", "text/javascript", "image/webp", ...
  std::string content_type;   // header value; HTML carries "; charset=utf-8"
  std::vector<std::string> diagnostics;  // one line per fallback step taken (never printed)
};

// The request path as the scheme or the host received it ("/pet/", "/a%20b.js?v=1").
ServedAsset serve(const AssetTable& table, std::string_view request_path);

// Drops query and fragment and one trailing '/', decodes percent-escapes (invalid UTF-8 becomes
// U+FFFD), maps "" to "/index.html" and adds the leading '/'.
std::string normalize_request_path(std::string_view request_path);

}  // namespace kivo::app_config
