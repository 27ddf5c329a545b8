#include "magic/magic_secret_screen.hpp"

#include <string>

#include "magic/magic_secret_base64.hpp"
#include "magic/magic_secret_commands.hpp"
#include "magic/magic_secret_labels.hpp"
#include "magic/magic_secret_shapes.hpp"
#include "magic/magic_secret_text.hpp"
#include "magic/magic_secret_tokens.hpp"
#include "support/unicode.hpp"

namespace kivo::magic_optimizer {
namespace {

using namespace secret_text;

// An armour line "-----BEGIN <label>-----" whose label names a private key (PEM keys of any kind,
// OpenSSH keys, PGP private key blocks) or a VPN's static key, the armour's opening and a
// private-key label anywhere, or a key file of the Windows SSH client with its private lines.
bool has_private_key_block(std::string_view t) {
  if (t.find("-----BEGIN ") != std::string_view::npos && t.find("PRIVATE KEY-----") != std::string_view::npos)
    return true;
  if (t.find("PuTTY-User-Key-File-") != std::string_view::npos && t.find("Private-Lines:") != std::string_view::npos)
    return true;
  for (std::size_t at = t.find("-----BEGIN "); at != std::string_view::npos; at = t.find("-----BEGIN ", at + 1)) {
    const std::size_t close = t.find("-----", at + 11);
    if (close == std::string_view::npos) return false;
    const std::string_view label = t.substr(at + 11, close - at - 11);
    if (label.find("PRIVATE KEY") != std::string_view::npos || label.find("Static key") != std::string_view::npos)
      return true;
  }
  return false;
}

// A JSON Web Key with its private part: "kty" and a "d" member holding a long value.
bool has_private_json_web_key(std::string_view t) {
  if (t.find("\"kty\"") == std::string_view::npos) return false;
  for (std::size_t at = t.find("\"d\""); at != std::string_view::npos; at = t.find("\"d\"", at + 1)) {
    std::size_t p = at + 3;
    while (p < t.size() && blank(t[p])) ++p;
    if (p >= t.size() || t[p] != ':') continue;
    ++p;
    while (p < t.size() && blank(t[p])) ++p;
    if (p >= t.size() || t[p] != '"') continue;
    std::size_t end = ++p;
    while (end < t.size() && end - p < 64 && token_char(t[end])) ++end;
    if (end - p >= 20) return true;
  }
  return false;
}

bool screen_plain(std::string_view t) {
  return has_private_key_block(t) || has_service_token(t) || has_json_web_token(t) || has_random_forty(t) ||
         has_bot_token(t) || has_marked_key(t) || has_secret_address(t) || has_authorization_value(t) ||
         has_credential_flag(t) || has_private_json_web_key(t) || has_labelled_credential(t) ||
         has_password_in_address(t);
}

bool key_char(char c) { return base64_char(c) || c == '=' || c == '.'; }

// Lines of a key wrapped at a fixed width put back together: a line that ends in a long run of key
// characters goes on with the next line's run. Empty when nothing was wrapped.
std::string unwrap_lines(std::string_view t) {
  std::string out;
  bool joined = false;
  std::size_t start = 0;
  while (start < t.size()) {
    std::size_t end = t.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = t.size();
    std::size_t content_end = end;
    if (content_end > start && t[content_end - 1] == '\r') --content_end;
    std::size_t run = 0;
    while (run < content_end - start && key_char(t[content_end - 1 - run])) ++run;
    out.append(t.substr(start, content_end - start));
    if (last) break;
    std::size_t next = end + 1;
    while (next < t.size() && blank(t[next])) ++next;
    if (run >= 32 && next < t.size() && key_char(t[next])) {
      joined = true;
      start = next;
    } else {
      out.append(t.substr(content_end, end + 1 - content_end));
      start = end + 1;
    }
  }
  return joined ? out : std::string();
}

bool readable(std::string_view bytes) {
  if (bytes.size() < 12) return false;
  std::size_t printable = 0;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 0x20 && u < 0x7f) || c == '\n' || c == '\r' || c == '\t') ++printable;
  }
  return printable * 20 >= bytes.size() * 19;
}

// Secrets inside Base64 (a key file or a credential encoded for a configuration): every long
// Base64 run that decodes to readable text is screened as text itself.
bool has_encoded_secret(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    if (!base64_char(t[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && base64_char(t[i])) ++i;
    std::size_t end = i;
    while (end < t.size() && t[end] == '=' && end - i < 2) ++end;
    if (i - start < 24) continue;
    const auto decoded = decode_base64_lenient(t.substr(start, end - start));
    if (decoded && readable(*decoded) && screen_plain(*decoded)) return true;
  }
  return false;
}

// Characters that draw nothing: a key split by them still reaches the model whole.
bool invisible(char32_t c) {
  return c == 0x00AD || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

std::string without_invisible_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = support::next_code_point_lossy(text, i);
    if (!invisible(c)) out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

bool contains_sensitive_secret(std::string_view text) {
  const std::string visible = without_invisible_characters(text);
  const std::string_view t = support::trim_white_space(visible);
  if (screen_plain(t)) return true;
  const std::string unwrapped = unwrap_lines(t);
  if (!unwrapped.empty() && screen_plain(unwrapped)) return true;
  return has_encoded_secret(unwrapped.empty() ? t : std::string_view(unwrapped));
}

}  // namespace kivo::magic_optimizer
