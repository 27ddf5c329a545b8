#include "magic/magic_secret_shapes.hpp"

#include <algorithm>
#include <array>

#include "magic/magic_secret_base64.hpp"
#include "magic/magic_secret_text.hpp"

namespace kivo::magic_optimizer {
namespace {

using namespace secret_text;

bool white(char c) { return blank(c) || line_end(c); }

std::size_t run_of(std::string_view t, std::size_t i, bool (*in_run)(char), std::size_t cap) {
  std::size_t end = i;
  while (end < t.size() && end - i < cap && in_run(t[end])) ++end;
  return end - i;
}

bool standard_base64_char(char c) { return is_alnum(c) || c == '/' || c == '+'; }

enum class CharClass { Upper, Lower, Digit, Symbol };
CharClass class_of(char c) {
  if (is_upper(c)) return CharClass::Upper;
  if (is_lower(c)) return CharClass::Lower;
  if (is_digit(c)) return CharClass::Digit;
  return CharClass::Symbol;
}

// The run is part of an address or a path ("https://host/…", "/usr/…", "./…").
bool inside_address_or_path(std::string_view t, std::size_t start, std::size_t end) {
  if (t[start] == '/' || (start > 0 && t[start - 1] == '/')) return true;
  if (end < t.size() && (t[end] == '/' || (t[end] == '.' && end + 1 < t.size() && is_alpha(t[end + 1]))))
    return true;
  for (std::size_t k = start; k > 0 && start - k < 256 && !white(t[k - 1]); --k)
    if (k >= 3 && t.compare(k - 3, 3, "://") == 0) return true;
  return false;
}

// "-us" and the data centre number after 32 hexadecimal digits: a mail-list API key.
bool mail_list_key_at(std::string_view t, std::size_t dash) {
  if (dash < 32 || (dash > 32 && token_char(t[dash - 33]))) return false;
  for (std::size_t k = dash - 32; k < dash; ++k)
    if (!is_digit(t[k]) && !(t[k] >= 'a' && t[k] <= 'f')) return false;
  std::size_t p = dash + 3;
  const std::size_t digits = run_of(t, p, is_digit, 3);
  return digits >= 1 && digits <= 2 && (p + digits == t.size() || !token_char(t[p + digits]));
}

bool directory_secret_char(char c) { return token_char(c) || c == '~' || c == '.'; }

// A directory (cloud identity) application secret: three characters, a digit, "Q~" and 31 to 34
// more.
bool directory_secret_at(std::string_view t, std::size_t q) {
  if (q < 4 || !is_digit(t[q - 1])) return false;
  for (std::size_t k = q - 4; k < q - 1; ++k)
    if (!directory_secret_char(t[k])) return false;
  if (q > 4 && directory_secret_char(t[q - 5])) return false;
  const std::size_t body = run_of(t, q + 2, directory_secret_char, 36);
  return body >= 31 && body <= 34 && looks_random(t.substr(q + 2, body), true);
}

// An infrastructure-as-code platform token: 14 characters, ".atlasv1." and at least 60 more.
bool atlas_token_at(std::string_view t, std::size_t dot) {
  if (dot < 14 || (dot > 14 && token_char(t[dot - 15]))) return false;
  for (std::size_t k = dot - 14; k < dot; ++k)
    if (!is_alnum(t[k])) return false;
  return run_of(t, dot + 9, token_char, 60) >= 60;
}

// Where a service keeps the secret in the address itself, and how long that part is at least.
struct SecretAddress {
  std::string_view marker;
  std::size_t min_secret;
};
constexpr auto kSecretAddresses = std::to_array<SecretAddress>({
    {"hooks.slack.com/services/", 40},
    {"hooks.slack.com/workflows/", 30},
    {"discord.com/api/webhooks/", 60},
    {"discordapp.com/api/webhooks/", 60},
    {"webhook.office.com/webhookb2/", 40},
    {"outlook.office.com/webhook/", 40},
    {"open.feishu.cn/open-apis/bot/v2/hook/", 30},
    {"open.larksuite.com/open-apis/bot/v2/hook/", 30},
    {"oapi.dingtalk.com/robot/send?access_token=", 40},
    {"qyapi.weixin.qq.com/cgi-bin/webhook/send?key=", 30},
    {"chat.googleapis.com/v1/spaces/", 60},
    {"api.telegram.org/bot", 40},
    {"maker.ifttt.com/trigger/", 30},
    {"hooks.zapier.com/hooks/catch/", 12},
});

bool address_char(char c) { return !white(c) && std::string_view("\"'`<>()[]{}").find(c) == std::string_view::npos; }

bool secret_part(std::string_view part, std::size_t min_length) {
  return part.size() >= min_length && !placeholder(part) &&
         std::any_of(part.begin(), part.end(), [](char c) { return is_digit(c); });
}

bool sas_char(char c) { return is_alnum(c) || c == '%' || c == '+' || c == '/' || c == '='; }

}  // namespace

// Three base64url parts, the first two encoding JSON objects ("eyJ" is "{"").
bool has_json_web_token(std::string_view t) {
  for (std::size_t at = t.find("eyJ"); at != std::string_view::npos; at = t.find("eyJ", at + 1)) {
    if (at > 0 && token_char(t[at - 1])) continue;
    std::size_t i = at;
    std::size_t parts = 0;
    std::size_t length = 0;
    for (; parts < 3; ++parts) {
      if (parts == 1 && t.compare(i, 3, "eyJ") != 0) break;
      length = 0;
      while (i < t.size() && token_char(t[i])) ++i, ++length;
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

// A cloud secret access key on its own: exactly forty base64 characters holding upper- and
// lower-case letters and digits, mixed the way random text is (a path or a CamelCase name changes
// between kinds of characters far less often). A git hash has no upper case; a longer base64 run
// (an image, a certificate line) is not forty characters long; a run inside an address or a path
// is a name.
bool has_random_forty(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    if (!standard_base64_char(t[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && standard_base64_char(t[i])) ++i;
    if (i - start != 40 || (i < t.size() && (t[i] == '=' || t[i] == '_' || t[i] == '-'))) continue;
    if (start > 0 && (t[start - 1] == '_' || t[start - 1] == '-')) continue;
    bool upper = false, lower_case = false, digit = false;
    int changes = 0;
    for (std::size_t k = start; k < i; ++k) {
      const CharClass c = class_of(t[k]);
      upper |= c == CharClass::Upper;
      lower_case |= c == CharClass::Lower;
      digit |= c == CharClass::Digit;
      if (k > start && class_of(t[k - 1]) != c) ++changes;
    }
    if (upper && lower_case && digit && changes >= 16 && !inside_address_or_path(t, start, i)) return true;
  }
  return false;
}

// Chat bot tokens: the messenger's "<bot id>:<35 characters>", and the voice-chat platform's
// "<base64 of the bot's numeric id>.<6 or 7>.<27 to 40>".
bool has_bot_token(std::string_view t) {
  for (std::size_t colon = t.find(':'); colon != std::string_view::npos; colon = t.find(':', colon + 1)) {
    std::size_t digits = 0;
    while (digits < colon && digits <= 10 && is_digit(t[colon - 1 - digits])) ++digits;
    if (digits < 8 || digits > 10) continue;
    const std::size_t id_start = colon - digits;
    const bool after_bot = id_start >= 3 && at_word(t, id_start - 3, "bot");
    if (id_start > 0 && token_char(t[id_start - 1]) && !after_bot) continue;
    const std::size_t body = run_of(t, colon + 1, token_char, 36);
    if (body == 35 && looks_random(t.substr(colon + 1, body), true)) return true;
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    if ((t[i] != 'M' && t[i] != 'N' && t[i] != 'O') || (i > 0 && token_char(t[i - 1]))) continue;
    const std::size_t id = run_of(t, i, token_char, 30);
    if (id < 23 || id > 28 || i + id >= t.size() || t[i + id] != '.') continue;
    const auto decoded = decode_base64_lenient(t.substr(i, id));
    if (!decoded || decoded->size() < 17 || !std::all_of(decoded->begin(), decoded->end(), [](char c) { return is_digit(c); }))
      continue;
    const std::size_t stamp_at = i + id + 1;
    const std::size_t stamp = run_of(t, stamp_at, token_char, 8);
    if (stamp < 6 || stamp > 7 || stamp_at + stamp >= t.size() || t[stamp_at + stamp] != '.') continue;
    const std::size_t mac = run_of(t, stamp_at + stamp + 1, token_char, 41);
    if (mac >= 27 && mac <= 40) return true;
  }
  return false;
}

bool has_marked_key(std::string_view t) {
  for (std::size_t at = t.find("-us"); at != std::string_view::npos; at = t.find("-us", at + 1))
    if (mail_list_key_at(t, at)) return true;
  for (std::size_t at = t.find("Q~"); at != std::string_view::npos; at = t.find("Q~", at + 1))
    if (directory_secret_at(t, at)) return true;
  for (std::size_t at = t.find(".atlasv1."); at != std::string_view::npos; at = t.find(".atlasv1.", at + 1))
    if (atlas_token_at(t, at)) return true;
  return false;
}

// Webhook addresses whose path or query is the secret, and storage addresses signed with a shared
// access signature ("…&sig=…").
bool has_secret_address(std::string_view t) {
  for (const auto& a : kSecretAddresses) {
    for (std::size_t at = t.find(a.marker); at != std::string_view::npos; at = t.find(a.marker, at + 1)) {
      const std::size_t start = at + a.marker.size();
      const std::size_t length = run_of(t, start, address_char, 512);
      if (secret_part(t.substr(start, length), a.min_secret)) return true;
    }
  }
  for (std::size_t at = t.find("sig="); at != std::string_view::npos; at = t.find("sig=", at + 1)) {
    if (at == 0 || (t[at - 1] != '?' && t[at - 1] != '&' && t[at - 1] != ';')) continue;
    const std::size_t length = run_of(t, at + 4, sas_char, 256);
    if (length >= 30 && looks_random(t.substr(at + 4, length), true)) return true;
  }
  return false;
}

}  // namespace kivo::magic_optimizer
