/*
 * Reads version text by a strict or a lenient route and orders the results. Both readers peel off
 * build metadata and then the pre-release, and hand the remaining core to with_core with the
 * number parser that sets their strictness. Comparison splits the stored pre-release again, so
 * SemVer keeps it as plain text.
 */
#include "app_config/semver.hpp"

#include <charconv>
#include <vector>

#include "support/text.hpp"

namespace kivo::app_config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty string, so callers test for emptiness themselves.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Digits with at most one leading '+', leading zeros allowed, no overflow.
std::optional<std::uint64_t> parse_lenient_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  // from_chars reports a value beyond 64 bits as an error, so 18446744073709551616 gives nullopt
  // instead of wrapping.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

constexpr auto trim_ascii = support::trim_ascii_space;

// Digits only, no leading zero.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // "0" passes but "01" does not. A leading '+' fails the digit test here, before the lenient
  // parser could strip it.
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  return parse_lenient_number(s);
}

// Yields at least one part, and keeps empty ones: "a..b" gives "a", "" and "b". The parts are
// views, so the text passed in must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// MAJOR.MINOR.PATCH into `v`, each number read with `number`.
template <class NumberParser>
std::optional<SemVer> with_core(SemVer v, std::string_view core, NumberParser number) {
  std::vector<std::string_view> nums = split_dots(core);
  if (nums.size() != 3) return std::nullopt;
  auto major = number(nums[0]);
  auto minor = number(nums[1]);
  auto patch = number(nums[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Dot-separated non-empty identifiers; numeric ones of a pre-release have no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_strict) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
    }
    if (numeric_strict && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The '+' must be cut before looking for '-', since build metadata may contain dashes: in
  // "1.0.0+a-b" the "b" would otherwise be taken for a pre-release.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build, false)) return std::nullopt;
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
  }
  return with_core(std::move(v), core, parse_number);
}

std::optional<SemVer> parse_release_version(std::string_view text) {
  std::string_view rest = trim_ascii(text);
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  // Without a '+', find returns npos and substr keeps the whole text.
  rest = rest.substr(0, rest.find('+'));
  SemVer v;
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    // Nothing validates this part: "1.2.3-" gives an empty pre-release and so counts as a release.
    for (char c : trim_ascii(rest.substr(dash + 1)))
      v.pre.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    rest = rest.substr(0, dash);
  }
  return with_core(std::move(v), rest, parse_lenient_number);
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // Comparing the two emptiness flags ranks the release higher: 1.0.0 against 1.0.0-rc gives
  // cmp(true, false) = 1.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  std::vector<std::string_view> pa = split_dots(a.pre);
  std::vector<std::string_view> pb = split_dots(b.pre);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    std::optional<std::uint64_t> na = parse_lenient_number(pa[i]);
    std::optional<std::uint64_t> nb = parse_lenient_number(pb[i]);
    int c = 0;
    // By value, rc.2 sorts before rc.10; as text the order would be reversed.
    if (na && nb) {
      c = cmp(*na, *nb);
    } else if (na.has_value() != nb.has_value()) {
      // A numeric identifier sorts before a textual one.
      c = na ? -1 : 1;
    } else {
      c = pa[i].compare(pb[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // With all shared identifiers equal, the longer list wins: rc sorts before rc.1.
  return cmp(pa.size(), pb.size());
}

}  // namespace kivo::app_config
