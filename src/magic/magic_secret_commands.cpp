#include "magic/magic_secret_commands.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "magic/magic_secret_base64.hpp"
#include "magic/magic_secret_text.hpp"

namespace kivo::magic_optimizer {
namespace {

using namespace secret_text;

constexpr std::size_t kMaxValue = 512;

// What header values and command-line values are written with.
bool credential_char(char c) { return is_alnum(c) || std::string_view("._~+/=:-!@#%^&*?").find(c) != std::string_view::npos; }

std::string_view run_at(std::string_view t, std::size_t i) {
  std::size_t end = i;
  while (end < t.size() && end - i < kMaxValue && credential_char(t[end])) ++end;
  return t.substr(i, end - i);
}

std::size_t skip(std::string_view t, std::size_t p, std::string_view chars) {
  while (p < t.size() && chars.find(t[p]) != std::string_view::npos) ++p;
  return p;
}

bool all_letters(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_alpha); }

// A basic credential: Base64 of "user:password".
bool basic_credential(std::string_view v) {
  if (v.size() < 8) return false;
  const auto decoded = decode_base64_lenient(v);
  if (!decoded || decoded->find(':') == std::string::npos) return false;
  return std::all_of(decoded->begin(), decoded->end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f; });
}

bool bearer_value(std::string_view v, std::size_t min_length) {
  if (v.size() < min_length || placeholder(v)) return false;
  const bool hex = std::all_of(v.begin(), v.end(), is_hex);
  return looks_random(v, !hex) || (hex && v.size() >= 32);
}

// The value after "Authorization" with its separator: the scheme and the credential.
bool authorization_at(std::string_view t, std::size_t after_label) {
  std::size_t p = skip(t, after_label, "\"'`]");
  p = skip(t, p, " \t");
  if (p >= t.size() || (t[p] != ':' && t[p] != '=')) return false;
  p = skip(t, p + 1, " \t\"'`");
  const std::string_view first = run_at(t, p);
  const std::size_t after_first = p + first.size();
  if (all_letters(first) && first.size() <= 16 && after_first < t.size() && blank(t[after_first])) {
    const std::string_view credential = run_at(t, skip(t, after_first, " \t"));
    if (at_word(first, 0, "basic") && first.size() == 5) return basic_credential(credential) || bearer_value(credential, 8);
    return bearer_value(credential, 8);
  }
  return bearer_value(first, 12);
}

// Programs that take a password through a short flag, and how: attached ("-pS3cret") and/or as
// the next argument ("-p S3cret"). A bare "-p" of mysql asks for the password; the word after it is
// the database.
struct PasswordFlag {
  std::string_view program;  // found anywhere on the line
  std::string_view flag;
  bool attached;
  bool separate;
};
constexpr auto kPasswordFlags = std::to_array<PasswordFlag>({
    {"mysql", "-p", true, false},
    {"mariadb", "-p", true, false},
    {"sshpass", "-p", true, true},
    {"mongo", "-p", false, true},
    {"redis-cli", "-a", true, true},
    {" login", "-p", false, true},
    {"zip", "-P", false, true},
    {"7z", "-p", true, false},
});

// A password given to a program: letters with digits or symbols, not a placeholder, a path, the
// next flag or a piece of code.
bool flag_value(std::string_view v) {
  if (v.size() < 4 || v.size() > 256 || placeholder(v) || std::string_view("-/~.").find(v.front()) != std::string_view::npos)
    return false;
  if (v.find_first_of(" \t\"'`(){}[]<>,;") != std::string_view::npos) return false;
  bool letter = false, other = false;
  for (char c : v) {
    letter |= is_alpha(c);
    other |= !is_alpha(c);
  }
  return letter && other;
}

std::string_view argument_at(std::string_view t, std::size_t p) {
  if (p < t.size() && (t[p] == '\'' || t[p] == '"')) {
    const std::size_t close = t.substr(0, std::min(t.size(), p + 258)).find(t[p], p + 1);
    if (close == std::string_view::npos) return {};
    const std::string_view quoted = t.substr(p + 1, close - p - 1);
    return quoted.find('\n') == std::string_view::npos ? quoted : std::string_view();
  }
  std::size_t end = p;
  while (end < t.size() && end - p <= 256 && !blank(t[end]) && !line_end(t[end]) && t[end] != ';' && t[end] != '|')
    ++end;
  return t.substr(p, end - p);
}

// "-p" and its value on one line of a program in the table.
bool password_flag_in(std::string_view line, const PasswordFlag& f) {
  for (std::size_t at = line.find(f.flag); at != std::string_view::npos; at = line.find(f.flag, at + 1)) {
    if (at == 0 || !blank(line[at - 1])) continue;
    const std::size_t after = at + f.flag.size();
    if (after < line.size() && !blank(line[after])) {
      if (f.attached && flag_value(argument_at(line, after))) return true;
      continue;
    }
    if (f.separate && flag_value(argument_at(line, skip(line, after, " \t")))) return true;
  }
  return false;
}

// "-u user:password" (curl and the like), "--user=user:password", "-U user%password" (file shares).
bool user_and_password_in(std::string_view line) {
  for (const auto& [flag, split] : std::to_array<std::pair<std::string_view, char>>(
           {{"-u ", ':'}, {"--user ", ':'}, {"--user=", ':'}, {"-U ", '%'}})) {
    for (std::size_t at = line.find(flag); at != std::string_view::npos; at = line.find(flag, at + 1)) {
      if (at > 0 && !blank(line[at - 1])) continue;
      const std::string_view value = argument_at(line, skip(line, at + flag.size(), " \t"));
      const std::size_t mark = value.find(split);
      if (mark != std::string_view::npos && mark > 0 && flag_value(value.substr(mark + 1))) return true;
    }
  }
  return false;
}

}  // namespace

bool has_authorization_value(std::string_view t) {
  for (std::size_t i = 0; i + 13 <= t.size(); ++i) {
    if ((t[i] == 'a' || t[i] == 'A') && at_word(t, i, "authorization") && authorization_at(t, i + 13)) return true;
    // A bare bearer credential, as pasted from a request or a log.
    if ((t[i] == 'b' || t[i] == 'B') && (i == 0 || !is_alpha(t[i - 1])) && at_word(t, i, "bearer ") &&
        bearer_value(run_at(t, skip(t, i + 7, " \t")), 20))
      return true;
  }
  return false;
}

bool has_credential_flag(std::string_view t) {
  for (std::size_t start = 0; start < t.size();) {
    std::size_t end = t.find('\n', start);
    if (end == std::string_view::npos) end = t.size();
    const std::string_view line = t.substr(start, end - start);
    if (user_and_password_in(line)) return true;
    for (const auto& f : kPasswordFlags)
      if (line.find(f.program) != std::string_view::npos && password_flag_in(line, f)) return true;
    // A passphrase handed over inline ("openssl … -passin pass:S3cret").
    for (std::size_t at = line.find(" pass:"); at != std::string_view::npos; at = line.find(" pass:", at + 1))
      if (flag_value(argument_at(line, at + 6))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace kivo::magic_optimizer
