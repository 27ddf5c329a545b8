#include "prompt/magic/magic_secret_screen.hpp"

#include <array>

#include "support/unicode.hpp"

namespace kivo::magic_optimizer {
namespace {

struct TokenPrefix {
  std::string_view prefix;
  std::size_t min_length;
};

// Model-service keys, code-hosting tokens (classic and fine-grained), cloud key ids and API keys,
// team-chat bot and user tokens.
constexpr std::array<TokenPrefix, 7> kPrefixes{{{"sk-", 20},
                                                {"ghp_", 24},
                                                {"github_pat_", 28},
                                                {"AKIA", 16},
                                                {"AIzaSy", 24},
                                                {"xoxb-", 20},
                                                {"xoxp-", 20}}};

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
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
      while (end < text.size() && token_char(text[end])) ++end;
      if (end - i >= p.min_length) return true;
    }
  }
  return false;
}

}  // namespace

bool contains_sensitive_secret(std::string_view text) {
  const std::string_view t = support::trim_white_space(text);
  if (t.find("-----BEGIN ") != std::string_view::npos && t.find("PRIVATE KEY-----") != std::string_view::npos)
    return true;
  return has_service_token(t);
}

}  // namespace kivo::magic_optimizer
