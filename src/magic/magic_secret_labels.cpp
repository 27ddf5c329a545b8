#include "magic/magic_secret_labels.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "support/text.hpp"

namespace kivo::magic_optimizer {
namespace {

// Label endings, compared on the lower-cased word with "_", "-" and "." removed, so "DB_PASSWORD",
// "aws_secret_access_key", "apiKey" and "client-secret" all match; "password_hash" does not.
constexpr std::array<std::string_view, 12> kLabelEndings = {
    "password", "passwd",   "passphrase",  "pwd",       "secret",     "secretkey",
    "apikey",   "apitoken", "accesstoken", "authtoken", "privatekey", "secretaccesskey"};

// Words of a name that refers to the secret instead of holding it ("password2",
// "your_api_key_here"); only plain names are judged by them.
constexpr std::array<std::string_view, 5> kLabelCores = {"pass", "pwd", "secret", "key", "token"};

constexpr std::array<std::string_view, 3> kCjkLabels = {"密码", "口令", "密钥"};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool word_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-' || c == '.'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string normalised(std::string_view word) {
  std::string out;
  for (char c : word)
    if (c != '_' && c != '-' && c != '.') out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

bool ends_with_label(const std::string& n) {
  return std::any_of(kLabelEndings.begin(), kLabelEndings.end(),
                     [&n](std::string_view e) { return n.size() >= e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0; });
}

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

bool looks_like_credential(std::string_view v, std::size_t min_length) {
  if (v.size() < min_length || v.size() > 256) return false;
  if (std::string_view("$%{<!/~.&*#").find(v.front()) != std::string_view::npos) return false;
  bool alnum = false, digit_or_symbol = false;
  for (char c : v) {
    if (blank(c) || c == '\n' || c == '\r' || std::string_view("()[]{}<>").find(c) != std::string_view::npos)
      return false;
    if (is_alpha(c) || is_digit(c)) alnum = true;
    if (is_digit(c) || (!is_alpha(c) && c != '_' && c != '-' && c != '.')) digit_or_symbol = true;
  }
  if (!alnum || !digit_or_symbol) return false;
  if (std::all_of(v.begin(), v.end(), [&v](char c) { return c == v.front(); })) return false;
  if (dotted_identifier(v)) return false;
  const bool plain_name = std::all_of(v.begin(), v.end(), [](char c) { return is_alpha(c) || is_digit(c) || c == '_'; });
  if (!plain_name) return true;
  const std::string lowered = support::ascii_lower(v);
  return std::none_of(kLabelCores.begin(), kLabelCores.end(),
                      [&lowered](std::string_view core) { return lowered.find(core) != std::string::npos; });
}

// After a label: closing quotes or emphasis, blanks, then "=", ":", "：", "=>", ":=", "is", "was",
// "是", "为" or "為"; the position after the separator and its blanks, or npos.
std::size_t after_separator(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == '"' || t[i] == '\'' || t[i] == '`' || t[i] == '*')) ++i;
  while (i < t.size() && blank(t[i])) ++i;
  std::size_t next = std::string_view::npos;
  for (std::string_view sep : {"=>", ":=", "=", ":", "：", "是", "为", "為"}) {
    if (t.compare(i, sep.size(), sep) == 0) {
      next = i + sep.size();
      break;
    }
  }
  if (next == std::string_view::npos) {
    for (std::string_view word : {"is", "was"}) {
      if (support::ascii_lower(t.substr(i, word.size())) == word && i + word.size() < t.size() &&
          blank(t[i + word.size()])) {
        next = i + word.size();
        break;
      }
    }
  }
  if (next == std::string_view::npos) return next;
  while (next < t.size() && blank(t[next])) ++next;
  return next;
}

// The value at i: a quoted string on one line, or the run up to a blank, a line end, ",", ";" or
// a non-ASCII character (full-width punctuation), without a sentence's last full stop.
std::string_view value_at(std::string_view t, std::size_t i) {
  if (i >= t.size()) return {};
  const char quote = t[i];
  if (quote == '"' || quote == '\'' || quote == '`') {
    const std::size_t close = t.find(quote, i + 1);
    if (close == std::string_view::npos) return {};
    const std::string_view v = t.substr(i + 1, close - i - 1);
    return v.find('\n') == std::string_view::npos ? v : std::string_view();
  }
  std::size_t end = i;
  while (end < t.size() && !blank(t[end]) && t[end] != '\n' && t[end] != '\r' && t[end] != ',' && t[end] != ';' &&
         static_cast<unsigned char>(t[end]) < 0x80)
    ++end;
  while (end > i && (t[end - 1] == '.' || t[end - 1] == ':')) --end;
  return t.substr(i, end - i);
}

bool credential_after(std::string_view t, std::size_t label_end) {
  const std::size_t at = after_separator(t, label_end);
  return at != std::string_view::npos && looks_like_credential(value_at(t, at), 6);
}

}  // namespace

bool has_labelled_credential(std::string_view t) {
  std::string previous;  // the word before, for two-word labels in prose ("API key", "secret key")
  for (std::size_t i = 0; i < t.size();) {
    if (!word_char(t[i])) {
      for (std::string_view label : kCjkLabels)
        if (t.compare(i, label.size(), label) == 0 && credential_after(t, i + label.size())) return true;
      if (!blank(t[i])) previous.clear();
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && word_char(t[i])) ++i;
    const std::string word = normalised(t.substr(start, i - start));
    if ((ends_with_label(word) || ends_with_label(previous + word)) && credential_after(t, i)) return true;
    previous = word;
  }
  return false;
}

bool has_password_in_address(std::string_view t) {
  for (std::size_t at = t.find("://"); at != std::string_view::npos; at = t.find("://", at + 3)) {
    std::size_t end = at + 3;
    while (end < t.size() && t[end] != '@' && t[end] != '/' && !blank(t[end]) && t[end] != '\n') ++end;
    if (end >= t.size() || t[end] != '@') continue;
    const std::string_view userinfo = t.substr(at + 3, end - at - 3);
    const std::size_t colon = userinfo.find(':');
    if (colon != std::string_view::npos && looks_like_credential(userinfo.substr(colon + 1), 4)) return true;
  }
  return false;
}

}  // namespace kivo::magic_optimizer
