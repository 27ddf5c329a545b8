/*
 * Picks a media type by key suffix first and by content second. Sniffing runs from binary
 * signatures through a text check to markup and JSON, and the result then decides whether the
 * header names a charset. The order matters, since the later guesses assume the body is already
 * known to be text.
 */
#include "app_config/content_type.hpp"

#include <array>
#include <utility>

#include "support/unicode.hpp"

namespace kivo::app_config {
namespace {

bool has_prefix_at(std::string_view body, std::size_t at, std::string_view magic) {
  // The size test comes first because substr throws when its start lies past the end.
  return body.size() >= at + magic.size() && body.substr(at, magic.size()) == magic;
}

// Lowers the case of `text` alone, so `prefix` must be given in lower case.
bool ascii_ieq_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Well-formed UTF-8 without control characters other than tab, newline, carriage return, form feed.
bool looks_like_text(std::string_view body) {
  for (char ch : body) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the
    // control-character test without this cast.
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f) return false;
  }
  return support::is_valid_utf8(body);
}

std::string_view trim_leading_space(std::string_view s) {
  // A byte order mark counts only at the very start, so it is removed before the white space.
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  return s;
}

std::string_view sniff(std::string_view body) {
  // Bytes 4 to 7 of a RIFF file hold its length, so the format name is compared at offset 8.
  if (has_prefix_at(body, 0, "RIFF") && has_prefix_at(body, 8, "WEBP")) return "image/webp";
  if (has_prefix_at(body, 0, "RIFF") && has_prefix_at(body, 8, "WAVE")) return "audio/wav";
  if (has_prefix_at(body, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (has_prefix_at(body, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (has_prefix_at(body, 0, "GIF87a") || has_prefix_at(body, 0, "GIF89a")) return "image/gif";
  // The explicit length is needed because a plain literal would end at its first zero byte.
  if (has_prefix_at(body, 0, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (has_prefix_at(body, 0, "wOF2")) return "font/woff2";
  if (has_prefix_at(body, 0, "wOFF")) return "font/woff";
  if (has_prefix_at(body, 0, "%PDF-")) return "application/pdf";
  if (!looks_like_text(body)) return "application/octet-stream";
  std::string_view head = trim_leading_space(body);
  // An XML declaration alone does not prove SVG, so "<svg" must also occur somewhere in the body;
  // other XML ends as text/plain.
  if (ascii_ieq_prefix(head, "<svg") ||
      (ascii_ieq_prefix(head, "<?xml") && body.find("<svg") != std::string_view::npos)) {
    return "image/svg+xml";
  }
  if (ascii_ieq_prefix(head, "<!doctype html") || ascii_ieq_prefix(head, "<html")) return "text/html";
  // Judged by the first character without parsing, so plain text that opens with a bracket is also
  // reported as JSON.
  if (head.starts_with("{") || head.starts_with("[")) return "application/json";
  return "text/plain";
}

}  // namespace

// A suffix match ignores the body, so an empty or odd-looking script keeps its type. ".mjs" needs
// its own row because "a.mjs" does not end in ".js".
std::string_view mime_type_for(std::string_view key, std::string_view body) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> by_suffix{{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
  }};
  for (const auto& [suffix, type] : by_suffix) {
    if (key.ends_with(suffix)) return type;
  }
  return sniff(body);
}

std::string content_type_header(std::string_view mime_type) {
  std::string header(mime_type);
  if (mime_type.starts_with("text/") || mime_type == "application/json" || mime_type == "image/svg+xml") {
    header += ";charset=utf-8";
  }
  return header;
}

}  // namespace kivo::app_config
