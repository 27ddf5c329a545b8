#include "app_config/asset_serve.hpp"

#include <unicode/ustring.h>

#include <climits>
#include <cstdint>

#include "app_config/content_type.hpp"
#include "support/unicode.hpp"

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
// U+FFFD, one per maximal invalid subpart, as ICU's substituting conversion does.
std::string repair_utf8(std::string_view s) {
  if (support::is_valid_utf8(s)) return std::string(s);
  if (s.size() > static_cast<std::size_t>(INT32_MAX / 2)) return {};
  std::u16string utf16(s.size(), u'\0');  // never more UTF-16 units than bytes
  int32_t utf16_len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return {};
  std::string out(static_cast<std::size_t>(utf16_len) * 3, '\0');
  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, utf16.data(), utf16_len, &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<std::size_t>(out_len));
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
