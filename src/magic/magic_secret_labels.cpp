#include "magic/magic_secret_labels.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "magic/magic_secret_text.hpp"
#include "support/unicode.hpp"

namespace kivo::magic_optimizer {
namespace {

using namespace secret_text;

// A password may be any word or number the user chose; a key or token is machine-made, so a
// value of letters alone or digits alone is not one.
enum class Kind { Password, Key };

struct Label {
  std::string_view text;
  Kind kind;
  bool direct = true;  // the value may follow without a separator ("root password Xk9#mQ2v")
};

// Label endings, compared on the lower-cased word with "_", "-" and "." removed, so "DB_PASSWORD",
// "aws_secret_access_key", "apiKey", "client-secret", "--auth-token" and "Passwort" all match;
// "password_hash" does not.
constexpr auto kLabelEndings = std::to_array<Label>({
    {"password", Kind::Password},     {"passwd", Kind::Password},      {"passphrase", Kind::Password},
    {"pwd", Kind::Password},          {"passwort", Kind::Password},    {"kennwort", Kind::Password},
    {"wachtwoord", Kind::Password},   {"senha", Kind::Password},       {"contrasena", Kind::Password},
    {"salasana", Kind::Password},     {"heslo", Kind::Password},       {"haslo", Kind::Password},
    {"parola", Kind::Password},       {"sifre", Kind::Password},       {"losenord", Kind::Password},
    {"passord", Kind::Password},      {"adgangskode", Kind::Password}, {"motdepasse", Kind::Password},
    {"jelszo", Kind::Password},       {"lozinka", Kind::Password},     {"katasandi", Kind::Password},
    {"matkhau", Kind::Password},      {"secret", Kind::Key},           {"secreto", Kind::Key},
    {"secretkey", Kind::Key},         {"apikey", Kind::Key},           {"apitoken", Kind::Key},
    {"token", Kind::Key},             {"privatekey", Kind::Key},       {"accesskey", Kind::Key},
    {"accountkey", Kind::Key},        {"encryptionkey", Kind::Key},    {"encryptkey", Kind::Key},
    {"cryptokey", Kind::Key},         {"masterkey", Kind::Key},        {"signingkey", Kind::Key},
    {"hmackey", Kind::Key},           {"aeskey", Kind::Key},           {"appkey", Kind::Key},
    {"sessionkey", Kind::Key},        {"secretkeybase", Kind::Key},    {"credential", Kind::Key},
    {"credentials", Kind::Key},       {"schluessel", Kind::Key},
});

// Whole words only, and only before a separator: as endings they would catch "bypass", "compass"
// or "conclave", and "in one pass SHA-256 …" is prose.
constexpr auto kLabelWords = std::to_array<Label>({
    {"pass", Kind::Password, false},  {"pw", Kind::Password, false},    {"mdp", Kind::Password, false},
    {"clave", Kind::Password, false}, {"chave", Kind::Password, false}, {"sandi", Kind::Password, false},
});

// Labels found anywhere in the text (their ASCII letters in any case): other scripts, words with
// letters beyond ASCII and labels of several words.
constexpr auto kPhraseLabels = std::to_array<Label>({
    {"密码", Kind::Password},          {"密碼", Kind::Password},        {"口令", Kind::Password},
    {"授权码", Kind::Password},        {"授權碼", Kind::Password},      {"私钥", Kind::Key},
    {"私鑰", Kind::Key},
    {"mot de passe", Kind::Password},  {"contraseña", Kind::Password},  {"palavra-passe", Kind::Password},
    {"palavra passe", Kind::Password}, {"hasło", Kind::Password},       {"şifre", Kind::Password},
    {"Şifre", Kind::Password},         {"lösenord", Kind::Password},    {"jelszó", Kind::Password},
    {"пароль", Kind::Password},        {"Пароль", Kind::Password},      {"ПАРОЛЬ", Kind::Password},
    {"паролем", Kind::Password},       {"パスワード", Kind::Password},  {"暗証番号", Kind::Password},
    {"비밀번호", Kind::Password},      {"암호", Kind::Password},        {"mật khẩu", Kind::Password},
    {"kata sandi", Kind::Password},    {"κωδικός", Kind::Password},     {"Κωδικός", Kind::Password},
    {"סיסמה", Kind::Password},         {"كلمة المرور", Kind::Password}, {"كلمة السر", Kind::Password},
    {"पासवर्ड", Kind::Password},       {"รหัสผ่าน", Kind::Password},    {"密钥", Kind::Key},
    {"密鑰", Kind::Key},               {"秘钥", Kind::Key},             {"金鑰", Kind::Key},
    {"令牌", Kind::Key},               {"秘密鍵", Kind::Key},           {"clé api", Kind::Key},
    {"clé d'api", Kind::Key},          {"clé secrète", Kind::Key},      {"schlüssel", Kind::Key},
    {"clave de api", Kind::Key},       {"chave de api", Kind::Key},     {"chave da api", Kind::Key},
    {"ключ api", Kind::Key},           {"api-ключ", Kind::Key},         {"токен", Kind::Key},
    {"Токен", Kind::Key},              {"トークン", Kind::Key},         {"apiキー", Kind::Key},
    {"api 키", Kind::Key},             {"토큰", Kind::Key},             {"シークレット", Kind::Key},
});

// Words of a name that refers to the secret instead of holding it ("password2",
// "your_api_key_here"); only plain names are judged by them.
constexpr auto kLabelCores = std::to_array<std::string_view>({"pass", "pwd", "secret", "key", "token"});

// What may stand between a label and its value: symbols, then words of several languages (these
// need a blank after them) and Chinese phrases of change ("改为").
constexpr auto kSymbolSeparators = std::to_array<std::string_view>({
    "=>", ":=", "->", "=", ":", "：", "→", "—", "–", "-", "是", "为", "為", "は", "는", "은",
    "已改为", "已修改为", "已更改为", "已设置为", "改为", "改成了", "改成", "设为", "设置为", "设置成",
    "更改为", "修改为", "换成", "变更为"});
constexpr auto kWordSeparators = std::to_array<std::string_view>({
    "is now", "is", "was", "ist", "lautet", "est", "es", "era", "é", "è", "är", "jest", "je"});

// Verbs that make "… to X" name the new password ("changed the password to X", "set it to X").
constexpr auto kChangeVerbs = std::to_array<std::string_view>({
    "changed", "change", "changes", "changing", "set", "reset", "updated", "update", "rotated", "rotate",
    "switched", "modified", "became"});

// Endings of English words that follow "password:" in prose ("incorrect", "required", "protection");
// a passphrase of letters alone is only believed without them.
constexpr auto kProseEndings = std::to_array<std::string_view>({
    "ed", "ing", "tion", "sion", "ions", "ment", "ments", "ness", "able", "ible", "ful", "ous", "ive", "ent",
    "ents", "ant", "ance", "ence", "ity", "ies", "ly", "al", "ary", "ory", "ize", "ise", "less", "ship"});

bool word_char(char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; }

std::string normalised(std::string_view word) {
  std::string out;
  for (char c : word)
    if (c != '_' && c != '-' && c != '.') out += lower(c);
  return out;
}

std::optional<Label> label_of(const std::string& n) {
  for (const auto& l : kLabelWords)
    if (n == l.text) return l;
  for (const auto& l : kLabelEndings)
    if (n.size() >= l.text.size() && n.compare(n.size() - l.text.size(), l.text.size(), l.text) == 0) return l;
  return std::nullopt;
}

bool ends_with(std::string_view s, std::string_view end) { return s.size() >= end.size() && s.ends_with(end); }

// "a.b.c" of identifiers: a reference in code, not a value.
bool dotted_identifier(std::string_view v) {
  bool dot = false;
  bool at_start = true;
  for (char c : v) {
    if (c == '.') {
      if (at_start) return false;
      dot = at_start = true;
    } else if (is_alpha(c) || c == '_' || (!at_start && is_digit(c))) {
      at_start = false;
    } else {
      return false;
    }
  }
  return dot && !at_start;
}

// "1.2.3", "v2.0": a version, not a password.
bool version_like(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return is_digit(c) || c == '.'; }) &&
         v.find('.') != std::string_view::npos;
}

bool email_like(std::string_view v) {
  const std::size_t at = v.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::size_t dot = v.rfind('.');
  if (dot == std::string_view::npos || dot < at + 2 || v.size() - dot < 3) return false;
  return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(dot) + 1, v.end(), is_alpha);
}

bool mentions_a_label(const std::string& lowered) {
  return std::any_of(kLabelCores.begin(), kLabelCores.end(),
                     [&lowered](std::string_view core) { return lowered.find(core) != std::string::npos; });
}

bool passphrase_like(std::string_view v) {
  if (v.size() < 12 || !std::all_of(v.begin(), v.end(), is_alpha)) return false;
  std::string lowered;
  for (char c : v) lowered += lower(c);
  // "challengePassword" names a field; "monkey" in a passphrase does not name a key.
  for (std::string_view name : {"pass", "pwd", "secret", "token"})
    if (lowered.find(name) != std::string::npos) return false;
  return std::none_of(kProseEndings.begin(), kProseEndings.end(),
                      [&lowered](std::string_view e) { return ends_with(lowered, e); });
}

// How the value was introduced: after a separator or phrase, right after the label, or inside an
// address; a value directly after a label must look more like a credential than one after "=".
enum class Mode { Separated, Direct, Address };

bool non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// "this.next++", "os.environ[…]", "config.get": a member of something in code.
bool member_access(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && (is_alpha(v[i]) || v[i] == '_')) ++i;
  else return false;
  while (i < v.size() && (is_alnum(v[i]) || v[i] == '_')) ++i;
  return i + 1 < v.size() && v[i] == '.' && (is_alpha(v[i + 1]) || v[i + 1] == '_');
}

bool looks_like_credential(std::string_view v, Kind kind, Mode mode, bool ends_clause) {
  // Machine-made keys are long; passwords may be short.
  const std::size_t min_length = mode == Mode::Address ? 4 : kind == Kind::Key ? 8 : 6;
  if (v.size() < min_length || v.size() > 256) return false;
  if (std::string_view("$%{<!/~.&*#:").find(v.front()) != std::string_view::npos) return false;
  if (v.find("://") != std::string_view::npos) return false;  // an address
  // A sentence's own "?" or "!" after a word does not make it a password.
  std::string_view core = v;
  while (core.size() > 1 && std::string_view("!?").find(core.back()) != std::string_view::npos) core.remove_suffix(1);
  bool alnum = false, digit = false, symbol = false, letter = false;
  for (char c : v)
    if (blank(c) || line_end(c) || std::string_view("()[]{}<>").find(c) != std::string_view::npos) return false;
  for (char c : core) {
    // Letters of other scripts count as letters.
    alnum |= is_alnum(c) || non_ascii(c);
    letter |= is_alpha(c) || non_ascii(c);
    digit |= is_digit(c);
    symbol |= !is_alnum(c) && !non_ascii(c) && c != '_' && c != '-' && c != '.';
  }
  if (!alnum || std::all_of(v.begin(), v.end(), [&v](char c) { return c == v.front(); })) return false;
  if (dotted_identifier(v) || member_access(v) || version_like(v) || email_like(v)) return false;
  if (!digit && !symbol) {
    // Letters alone: a passphrase only when it ends the clause after an explicit separator.
    return kind == Kind::Password && mode == Mode::Separated && ends_clause && passphrase_like(v);
  }
  if (!letter && !symbol && kind == Kind::Key) return false;  // a number: a count, a port, an id
  // A key holds digits, or letters of both cases at length ("auth/token" is a path).
  if (kind == Kind::Key && !digit && !(v.size() >= 16 && std::any_of(v.begin(), v.end(), is_upper) &&
                                       std::any_of(v.begin(), v.end(), is_lower)))
    return false;
  // Right after the label, without a separator, only a value with a digit is believed.
  if (mode == Mode::Direct && !digit) return false;
  const bool plain_name = std::all_of(v.begin(), v.end(), [](char c) { return is_alnum(c) || c == '_'; });
  if (mode == Mode::Address) {
    std::string lowered;
    for (char c : v) lowered += lower(c);
    return lowered.find("password") == std::string::npos && lowered.find("passwd") == std::string::npos &&
           lowered.find("secret") == std::string::npos && !placeholder(v);
  }
  if (mode == Mode::Direct && plain_name && v.find('_') != std::string_view::npos) return false;  // a name in code
  if (!plain_name) return true;
  std::string lowered;
  for (char c : v) lowered += lower(c);
  return !mentions_a_label(lowered);
}

struct Value {
  std::string_view text;
  std::size_t end = 0;  // just after the value (and its closing quote)
};

constexpr std::size_t kMaxValue = 256;

// The end of the value character at i, or i when it ends the value: a blank, a line end, ",", ";",
// a quote, and characters of East Asian scripts and punctuation ("abc12345，记得改"); letters of other
// scripts belong to it.
std::size_t value_char_end(std::string_view t, std::size_t i) {
  if (non_ascii(t[i])) {
    std::size_t k = i;
    return support::next_code_point_lossy(t, k) >= 0x2000 ? i : k;
  }
  return blank(t[i]) || line_end(t[i]) || std::string_view(",;\"'`").find(t[i]) != std::string_view::npos ? i : i + 1;
}

// The value at i: a quoted string on one line, or a run of value characters, without a sentence's
// last full stop.
Value value_at(std::string_view t, std::size_t i) {
  if (i >= t.size()) return {{}, i};
  const char quote = t[i];
  if (quote == '"' || quote == '\'' || quote == '`') {
    for (std::size_t k = i + 1; k < t.size() && k <= i + kMaxValue + 1; ++k) {
      if (line_end(t[k])) break;
      if (t[k] == quote) return {t.substr(i + 1, k - i - 1), k + 1};
    }
    return {{}, i};
  }
  std::size_t end = i;
  while (end < t.size() && end <= i + kMaxValue) {
    const std::size_t next = value_char_end(t, end);
    if (next == end) break;
    end = next;
  }
  std::size_t value_end = end;
  while (value_end > i && (t[value_end - 1] == '.' || t[value_end - 1] == ':')) --value_end;
  return {t.substr(i, value_end - i), value_end};
}

// Nothing but punctuation follows the value in its clause.
bool ends_clause(std::string_view t, std::size_t p) {
  while (p < t.size() && blank(t[p])) ++p;
  if (p >= t.size() || line_end(t[p]) || std::string_view(".,;!?\"'`)").find(t[p]) != std::string_view::npos)
    return true;
  for (std::string_view mark : {"，", "。", "；", "！", "？", "、", "）"})
    if (t.compare(p, mark.size(), mark) == 0) return true;
  return false;
}

// After a label: closing quotes or emphasis, blanks, then a separator and its blanks; npos when
// none follows.
std::size_t after_separator(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == '"' || t[i] == '\'' || t[i] == '`' || t[i] == '*')) ++i;
  while (i < t.size() && blank(t[i])) ++i;
  if (t.compare(i, 2, "==") == 0 || t.compare(i, 2, "!=") == 0) return std::string_view::npos;  // a comparison
  std::size_t next = std::string_view::npos;
  for (std::string_view sep : kSymbolSeparators) {
    if (t.compare(i, sep.size(), sep) == 0) {
      next = i + sep.size();
      break;
    }
  }
  // A dash or an arrow separates only with a blank after it: "pass -R/dir" is a flag.
  const bool dash = next != std::string_view::npos && (t[i] == '-' || t.compare(i, 3, "—") == 0 ||
                                                       t.compare(i, 3, "–") == 0 || t.compare(i, 3, "→") == 0);
  if (dash && (next >= t.size() || !blank(t[next]))) return std::string_view::npos;
  if (next == std::string_view::npos) {
    for (std::string_view word : kWordSeparators) {
      if (at_word(t, i, word) && i + word.size() < t.size() && blank(t[i + word.size()])) {
        next = i + word.size();
        break;
      }
    }
  }
  if (next == std::string_view::npos) return next;
  while (next < t.size() && blank(t[next])) ++next;
  return next;
}

bool is_change_verb(std::string_view lowered) {
  return std::find(kChangeVerbs.begin(), kChangeVerbs.end(), lowered) != kChangeVerbs.end();
}

// A verb of change among the few words before the label on its line ("I changed the root …").
bool change_verb_before(std::string_view t, std::size_t label_start) {
  std::size_t p = label_start;
  for (int words = 0; words < 4; ++words) {
    while (p > 0 && blank(t[p - 1])) --p;
    const std::size_t end = p;
    while (p > 0 && is_alpha(t[p - 1])) --p;
    if (p == end) return false;
    std::string lowered;
    for (char c : t.substr(p, end - p)) lowered += lower(c);
    if (is_change_verb(lowered)) return true;
  }
  return false;
}

// "… password for the admin account was changed to X": the position of X, or npos.
std::size_t after_change_phrase(std::string_view t, std::size_t label_start, std::size_t label_end) {
  bool verb = change_verb_before(t, label_start);
  std::size_t p = label_end;
  for (int words = 0; words < 7; ++words) {
    if (p >= t.size() || !blank(t[p])) return std::string_view::npos;
    while (p < t.size() && blank(t[p])) ++p;
    const std::size_t start = p;
    while (p < t.size() && (is_alpha(t[p]) || t[p] == '\'')) ++p;
    if (p == start) return std::string_view::npos;
    std::string lowered;
    for (char c : t.substr(start, p - start)) lowered += lower(c);
    if (lowered == "to" && verb) {
      if (p >= t.size() || !blank(t[p])) return std::string_view::npos;
      while (p < t.size() && blank(t[p])) ++p;
      return p;
    }
    verb = verb || is_change_verb(lowered);
  }
  return std::string_view::npos;
}

bool credential_at(std::string_view t, std::size_t at, Kind kind, Mode mode) {
  const Value v = value_at(t, at);
  return looks_like_credential(v.text, kind, mode, ends_clause(t, v.end));
}

bool credential_after(std::string_view t, std::size_t label_start, std::size_t label_end, const Label& label) {
  const Kind kind = label.kind;
  const std::size_t separated = after_separator(t, label_end);
  if (separated != std::string_view::npos && credential_at(t, separated, kind, Mode::Separated)) return true;
  if (!label.direct) return false;
  const std::size_t changed = after_change_phrase(t, label_start, label_end);
  if (changed != std::string_view::npos && credential_at(t, changed, kind, Mode::Separated)) return true;
  // "root password Xk9#mQ2v", "--token abc123def456": the value right after the label, unless the
  // sentence ended with it.
  if (t[label_end - 1] == '.') return false;
  std::size_t direct = label_end;
  while (direct < t.size() && blank(t[direct])) ++direct;
  return direct > label_end && credential_at(t, direct, kind, Mode::Direct);
}

constexpr std::array<bool, 256> make_phrase_first_bytes() {
  std::array<bool, 256> first{};
  for (const auto& l : kPhraseLabels) {
    const char c = l.text.front();
    first[static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)] = true;
  }
  return first;
}
constexpr std::array<bool, 256> kPhraseFirstBytes = make_phrase_first_bytes();

std::optional<Label> phrase_label_at(std::string_view t, std::size_t i) {
  for (const auto& l : kPhraseLabels) {
    if (is_alpha(l.text.front()) && i > 0 && is_alpha(t[i - 1])) continue;
    if (at_word(t, i, l.text)) return l;
  }
  return std::nullopt;
}

}  // namespace

bool has_labelled_credential(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!kPhraseFirstBytes[static_cast<unsigned char>(lower(t[i]))]) continue;
    if (auto phrase = phrase_label_at(t, i))
      if (credential_after(t, i, i + phrase->text.size(), *phrase)) return true;
  }
  std::string previous;  // the word before, for two-word labels in prose ("API key", "secret key")
  for (std::size_t i = 0; i < t.size();) {
    if (!word_char(t[i])) {
      if (!blank(t[i])) previous.clear();
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && word_char(t[i])) ++i;
    const std::string word = normalised(t.substr(start, i - start));
    std::optional<Label> label = label_of(word);
    if (!label && !previous.empty()) label = label_of(previous + word);
    // "…:secret:name" is a part of a resource name, not a label.
    const bool resource_part = start > 0 && t[start - 1] == ':';
    if (label && !resource_part && credential_after(t, start, i, *label)) return true;
    previous = word;
  }
  return false;
}

bool has_password_in_address(std::string_view t) {
  for (std::size_t at = t.find("://"); at != std::string_view::npos; at = t.find("://", at + 3)) {
    std::size_t end = at + 3;
    while (end < t.size() && end < at + 3 + 2 * kMaxValue && t[end] != '@' && t[end] != '/' && !blank(t[end]) &&
           !line_end(t[end]))
      ++end;
    if (end >= t.size() || t[end] != '@') continue;
    const std::string_view userinfo = t.substr(at + 3, end - at - 3);
    const std::size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos &&
        looks_like_credential(userinfo.substr(colon + 1), Kind::Password, Mode::Address, false))
      return true;
  }
  return false;
}

}  // namespace kivo::magic_optimizer
