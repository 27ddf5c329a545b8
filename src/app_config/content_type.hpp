#pragma once
// Content types of served assets: by key suffix for pages, stylesheets and scripts, by the
// bytes for everything else.
#include <string>
#include <string_view>

namespace kivo::app_config {

// The bare media type ("text/html", "image/webp", "application/octet-stream").
std::string_view mime_type_for(std::string_view key, std::string_view body);

// The header value: text types carry "; charset=utf-8" (HTML is always UTF-8).
std::string content_type_header(std::string_view mime_type);

}  // namespace kivo::app_config
