#include "app_config/asset_serve.hpp"

#include "app_config/content_type.hpp"

namespace kivo::app_config {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Replaces every ill-formed UTF-8 sequence (overlong, surrogate, out of range, truncated) with
// U+FFFD, one per maximal invalid subpart.
std::string repair_utf8(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xbf;
      if (b < l || b > h) break;
    }
    if (k == len) {
      out.append(s.substr(i, len));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

}  // namespace

std::string normalize_request_path(std::string_view request_path) {
  std::string_view path = request_path;
  if (std::size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = repair_utf8(percent_decode(path));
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
