#include "magic/magic_secret_screen.hpp"

#include <array>
#include <string>

#include "magic/magic_secret_labels.hpp"
#include "support/unicode.hpp"

namespace kivo::magic_optimizer {
namespace {

enum class Tail {
  Token,     // letters, digits, "-" and "_"
  Alnum,     // letters and digits only (keys whose body never holds a separator)
  Upper16,   // exactly sixteen upper-case letters or digits
};

struct TokenPrefix {
  std::string_view prefix;
  std::size_t min_length;
  Tail tail = Tail::Token;
};

// Model-service keys, code-hosting tokens (personal, OAuth, user-to-server, server-to-server,
// refresh, fine-grained; GitLab personal, runner and deploy), cloud key ids (long-term and
// temporary) and API keys, team-chat tokens, payment live keys, model-hub and package-registry
// tokens.
constexpr std::array<TokenPrefix, 20> kPrefixes{{{"sk-", 20},
                                                 {"ghp_", 24},
                                                 {"gho_", 24, Tail::Alnum},
                                                 {"ghu_", 24, Tail::Alnum},
                                                 {"ghs_", 24, Tail::Alnum},
                                                 {"ghr_", 24, Tail::Alnum},
                                                 {"github_pat_", 28},
                                                 {"glpat-", 26},
                                                 {"glrt-", 25},
                                                 {"gldt-", 25},
                                                 {"AKIA", 16},
                                                 {"ASIA", 20, Tail::Upper16},
                                                 {"AIzaSy", 24},
                                                 {"xoxb-", 20},
                                                 {"xoxp-", 20},
                                                 {"xapp-", 20},
                                                 {"sk_live_", 24, Tail::Alnum},
                                                 {"rk_live_", 24, Tail::Alnum},
                                                 {"hf_", 30, Tail::Alnum},
                                                 {"npm_", 30, Tail::Alnum}}};

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool token_char(char c) { return is_alnum(c) || c == '-' || c == '_'; }
bool tail_char(Tail tail, char c) {
  switch (tail) {
    case Tail::Token:
      return token_char(c);
    case Tail::Alnum:
      return is_alnum(c);
    case Tail::Upper16:
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return false;
}

// A token starts wherever the byte before is not part of a token: after spaces and the usual
// separators, but also after full-width punctuation, brackets or any other character that cannot
// belong to a key. It ends at the first byte that cannot, so a trailing full stop does not hide it.
bool has_service_token(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && token_char(text[i - 1])) continue;
    for (const auto& p : kPrefixes) {
      if (text.compare(i, p.prefix.size(), p.prefix) != 0) continue;
      std::size_t end = i + p.prefix.size();
      while (end < text.size() && tail_char(p.tail, text[end])) ++end;
      if (p.tail == Tail::Upper16) {
        if (end - i == p.min_length && (end == text.size() || !token_char(text[end]))) return true;
        continue;
      }
      if (p.tail == Tail::Alnum && end < text.size() && token_char(text[end])) continue;  // an identifier
      if (end - i >= p.min_length) return true;
    }
  }
  return false;
}

// An armour line "-----BEGIN <label>-----" whose label names a private key (PEM keys of any kind,
// OpenSSH keys, PGP private key blocks), or the armour's opening and a private-key label anywhere.
bool has_private_key_block(std::string_view t) {
  if (t.find("-----BEGIN ") != std::string_view::npos && t.find("PRIVATE KEY-----") != std::string_view::npos)
    return true;
  for (std::size_t at = t.find("-----BEGIN "); at != std::string_view::npos; at = t.find("-----BEGIN ", at + 1)) {
    const std::size_t close = t.find("-----", at + 11);
    if (close == std::string_view::npos) return false;
    if (t.substr(at + 11, close - at - 11).find("PRIVATE KEY") != std::string_view::npos) return true;
  }
  return false;
}

bool base64url_char(char c) { return is_alnum(c) || c == '-' || c == '_'; }

// A JSON Web Token: three base64url parts, the first two encoding JSON objects ("eyJ" is "{"").
bool has_json_web_token(std::string_view t) {
  for (std::size_t at = t.find("eyJ"); at != std::string_view::npos; at = t.find("eyJ", at + 1)) {
    if (at > 0 && base64url_char(t[at - 1])) continue;
    std::size_t i = at;
    std::size_t parts = 0;
    std::size_t length = 0;
    for (; parts < 3; ++parts) {
      if (parts == 1 && t.compare(i, 3, "eyJ") != 0) break;
      length = 0;
      while (i < t.size() && base64url_char(t[i])) ++i, ++length;
      if (length < 10) break;
      if (parts < 2) {
        if (i >= t.size() || t[i] != '.') break;
        ++i;
      }
    }
    if (parts == 3) return true;
  }
  return false;
}

bool base64_char(char c) { return is_alnum(c) || c == '/' || c == '+'; }

enum class CharClass { Upper, Lower, Digit, Symbol };
CharClass class_of(char c) {
  if (c >= 'A' && c <= 'Z') return CharClass::Upper;
  if (c >= 'a' && c <= 'z') return CharClass::Lower;
  if (c >= '0' && c <= '9') return CharClass::Digit;
  return CharClass::Symbol;
}

// A cloud secret access key on its own: exactly forty base64 characters holding upper- and
// lower-case letters and digits, mixed the way random text is (a path or a CamelCase name changes
// between kinds of characters far less often). A git hash has no upper case; a longer base64 run
// (an image, a certificate line) is not forty characters long.
bool has_random_forty(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    if (!base64_char(t[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && base64_char(t[i])) ++i;
    if (i - start != 40 || (i < t.size() && (t[i] == '=' || t[i] == '_' || t[i] == '-'))) continue;
    if (start > 0 && (t[start - 1] == '_' || t[start - 1] == '-')) continue;
    bool upper = false, lower = false, digit = false;
    int changes = 0;
    for (std::size_t k = start; k < i; ++k) {
      const CharClass c = class_of(t[k]);
      upper |= c == CharClass::Upper;
      lower |= c == CharClass::Lower;
      digit |= c == CharClass::Digit;
      if (k > start && class_of(t[k - 1]) != c) ++changes;
    }
    if (upper && lower && digit && changes >= 16) return true;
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
  return has_private_key_block(t) || has_service_token(t) || has_json_web_token(t) || has_random_forty(t) ||
         has_labelled_credential(t) || has_password_in_address(t);
}

}  // namespace kivo::magic_optimizer
