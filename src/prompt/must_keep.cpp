// Extraction of must-keep tokens: inline code spans, media parameters, then scanned tokens.
#include <algorithm>
#include <array>
#include <utility>

#include "prompt/preprocess.hpp"
#include "prompt/unicode_text.hpp"

namespace kivo::prompt_preprocess {

using namespace kivo::prompt_text;

namespace {

// Read twice: as a rule for scanned tokens, and as the one exception to the digits-only rejection
// in push_unique_must_keep.
constexpr std::array<std::string_view, 11> kStatusCodes = {"401", "402", "403", "404", "409", "422",
                                                           "429", "500", "502", "503", "504"};
constexpr std::array<std::string_view, 12> kStopWords = {"http", "https", "true", "false", "null", "none",
                                                         "todo", "json", "bash", "text", "rust", "html"};
// Stripped from both ends of a candidate by code point, so a full-width mark counts as one
// character, like an ASCII one.
constexpr std::u32string_view kEdgePunctuation = U"!\"'(),.:;?[]`{}（），：；、。";

// Names are stored without dashes and in lower case, because pass_media_params compares them with
// the lower-cased flag name.
constexpr std::array<std::string_view, 36> kValueParams = {
    "ar", "aspect", "v", "version", "niji", "s", "stylize", "c", "chaos", "w", "weird", "iw",
    "cw", "sw", "q", "quality", "seed", "sref", "cref", "oref", "p", "profile", "style", "stop",
    "repeat", "r", "fps", "motion", "cfg", "gs", "steps", "duration", "dur", "camera", "zoom", "pan"};
constexpr std::array<std::string_view, 9> kSwitchParams = {"hd",   "raw",   "tile",  "fast", "loop",
                                                           "turbo", "relax", "draft", "video"};
constexpr std::array<std::string_view, 20> kMediaFormats = {
    "2k", "4k", "8k", "1:1", "2:3", "3:2", "3:4", "4:3", "4:5", "5:4",
    "16:9", "9:16", "21:9", "720p", "1080p", "1440p", "2160p", "1.85:1", "2.35:1", "2.39:1"};
constexpr std::array<std::string_view, 20> kExtensions = {".rs", ".ts", ".tsx", ".js", ".mjs", ".py", ".go",
                                                          ".json", ".toml", ".yaml", ".yml", ".md", ".sql",
                                                          ".sh", ".css", ".html", ".swift", ".kt", ".cpp", ".h"};
// Matched with case as written: "5MB" is a number with a unit, "5mb" is not.
constexpr std::array<std::string_view, 21> kUnits = {"mm", "ms", "sec", "fps", "kHz", "Hz", "MB",
                                                     "GB", "KB", "TB", "px", "pt", "vw", "vh",
                                                     "%",  "s",  "毫秒", "分钟", "小时", "秒", "帧"};

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// True for an empty string, so callers also check a length or has_digit. The cast keeps UTF-8
// bytes above 0x7F from turning negative where char is signed.
bool all_of_chars(std::string_view s, auto pred) {
  return std::all_of(s.begin(), s.end(), [&](char c) { return pred(static_cast<unsigned char>(c)); });
}

bool is_digit_or_dot(unsigned char c) { return is_ascii_digit(c) || c == '.'; }
bool is_ident_char(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }
bool is_path_char(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_'; }
bool is_file_stem_char(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }
bool has_digit(std::string_view s) { return std::any_of(s.begin(), s.end(), [](char c) { return is_ascii_digit(c); }); }

std::string_view extension_of(std::string_view s) {
  for (auto ext : kExtensions)
    if (ends_with(s, ext)) return ext;
  return {};
}

// A failed unit does not end the search: "5ms" also ends in "s", but the "5m" left over is no
// number, while "ms" leaves "5". has_digit turns away a number part made of dots alone.
bool is_number_with_unit(std::string_view c) {
  for (auto unit : kUnits) {
    if (c.size() <= unit.size() || !ends_with(c, unit)) continue;
    const std::string_view number = c.substr(0, c.size() - unit.size());
    if (all_of_chars(number, is_digit_or_dot) && has_digit(number)) return true;
  }
  return false;
}

// Two shapes pass: joined words such as "max_tokens", and mixed case such as "maxTokens". "Hello"
// fails because its capital comes first, "HTTP" because it has no lower-case letter. A trailing
// dash or underscore loses the first shape, but the second may still match.
bool is_identifier(std::string_view c) {
  if (c.empty() || !is_ascii_letter(static_cast<unsigned char>(c[0])) || !all_of_chars(c, is_ident_char)) return false;
  const bool joined = c.find_first_of("-_") != std::string_view::npos;
  if (joined && c.back() != '-' && c.back() != '_') return true;
  const bool has_lower = std::any_of(c.begin(), c.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
  const bool upper_inside = std::any_of(c.begin() + 1, c.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
  return has_lower && upper_inside;
}

// Rules for a scanned token, in order; true means it goes to admission.
bool is_hard_token(std::string_view c) {
  // The lower-cased copy serves just the aperture and media format rules, so "F/2.8" and "4K"
  // pass; the later rules see the original case.
  const std::string lower = ascii_lower(c);
  if (starts_with(lower, "f/")) {
    const std::string_view rest = std::string_view(lower).substr(2);
    if (all_of_chars(rest, is_digit_or_dot) && has_digit(rest)) return true;
  }
  if (one_of(lower, kMediaFormats)) return true;
  // At least two characters must follow the dashes: "--no" passes, "--x" does not.
  if (count_code_points(c) >= 4 && starts_with(c, "--") && all_of_chars(c.substr(2), is_ident_char)) return true;
  const bool path_chars = all_of_chars(c, is_path_char);
  // The second slash tells a path from a lone slash word: "/usr/bin" passes, "/tmp" does not.
  if (path_chars && starts_with(c, "/") && std::count(c.begin(), c.end(), '/') >= 2) return true;
  const std::string_view ext = extension_of(c);
  if (path_chars && c.find('/') != std::string_view::npos && !ext.empty()) return true;
  // The size check keeps a bare ".json" from counting as a file name. Names containing a slash are
  // settled by the rule before.
  if (!ext.empty() && c.size() > ext.size() && all_of_chars(c.substr(0, c.size() - ext.size()), is_file_stem_char))
    return true;
  // The dot is required: "v1.2" passes, "v2" does not.
  if (c.size() >= 2 && c[0] == 'v' && all_of_chars(c.substr(1), is_digit_or_dot) &&
      c.find('.') != std::string_view::npos)
    return true;
  if (c.size() == 5 && c[0] == 'E' && all_of_chars(c.substr(1), [](unsigned char ch) { return is_ascii_digit(ch); }))
    return true;
  if (one_of(c, kStatusCodes)) return true;
  if (is_number_with_unit(c)) return true;
  return is_identifier(c);
}

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) in code points

// Shared by the three passes. The list has a fixed cap, so whatever an earlier pass pushes takes
// precedence over later finds. push may add nothing when the candidate is rejected or already
// seen.
struct Extraction {
  std::vector<std::string> list;
  std::set<std::string> seen;
  bool full() const { return list.size() >= kMaxMustKeep; }
  void push(std::string_view candidate) { push_unique_must_keep(list, seen, candidate); }
};

// Offsets are code points, not bytes. begin must not exceed the text length, or substr throws.
std::string slice(const std::u32string& cps, std::size_t begin, std::size_t end) {
  return from_code_points(std::u32string_view(cps).substr(begin, end - begin));
}

void pass_inline_code(const std::u32string& cps, Extraction& ex) {
  std::size_t i = 0;
  while (i < cps.size() && !ex.full()) {
    if (cps[i] != U'`') {
      ++i;
      continue;
    }
    // A triple backtick is stepped over whole, so that a code fence does not open an inline span.
    // The text inside the fence is still searched.
    if (i + 2 < cps.size() && cps[i + 1] == U'`' && cps[i + 2] == U'`') {
      i += 3;
      continue;
    }
    const std::size_t close = cps.find(U'`', i + 1);
    // No backtick is left to close this one, so no later span can exist either.
    if (close == std::u32string::npos) return;
    const std::string span = slice(cps, i + 1, close);
    const std::size_t words = count_words(std::u32string_view(cps).substr(i + 1, close - i - 1));
    // Spans over several lines or of more than three words are dropped, yet the scan still jumps
    // past their closing backtick, which would otherwise open a false span.
    if (span.find('\n') == std::string::npos && words <= 3) ex.push(span);
    i = close + 1;
  }
}

void pass_media_params(const std::u32string& cps, Extraction& ex, std::vector<Span>& consumed) {
  if (cps.size() < 3) return;
  auto is_name_char = [](char32_t c) { return is_ascii_alnum(c) || c == U'-' || c == U'_'; };
  auto is_value_char = [](char32_t c) {
    return is_ascii_alnum(c) || c == U'-' || c == U'.' || c == U'/' || c == U':' || c == U'_';
  };
  constexpr std::u32string_view kValueTail = U"!),.:;?";
  constexpr std::u32string_view kSwitchEnders = U"!),;?！，；？、。";
  std::size_t i = 0;
  while (i + 2 < cps.size() && !ex.full()) {
    // The flag must open the text or follow white space, so the dashes in "a--b" do not start one.
    const bool starts_flag = (i == 0 || is_white_space(cps[i - 1])) && cps[i] == U'-' && cps[i + 1] == U'-' &&
                             is_ascii_letter(cps[i + 2]);
    if (!starts_flag) {
      ++i;
      continue;
    }
    std::size_t e = i + 2;
    while (e < cps.size() && is_name_char(cps[e])) ++e;
    const std::string flag = slice(cps, i, e);
    const std::string name = ascii_lower(std::string_view(flag).substr(2));
    if (one_of(name, kValueParams)) {
      std::size_t v = e;
      if (v < cps.size() && cps[v] == U'=') {
        ++v;
      } else {
        while (v < cps.size() && (cps[v] == U' ' || cps[v] == U'\t')) ++v;
        // Without an equals sign or a blank there is no value: "--ar:16" is not taken here.
        if (v == e) v = std::u32string::npos;
      }
      // A dash here usually opens the next flag, as in "--style --hd". "--style" then stays
      // unconsumed, and the scanned pass can still keep it alone.
      if (v != std::u32string::npos && v < cps.size() && cps[v] != U'-') {
        std::size_t w = v;
        while (w < cps.size() && is_value_char(cps[w])) ++w;
        // Sentence punctuation is cut from the value: "16:9." becomes "16:9".
        std::size_t value_end = w;
        while (value_end > v && kValueTail.find(cps[value_end - 1]) != std::u32string_view::npos) --value_end;
        const std::size_t len = value_end - v;
        // The longest listed name has 8 letters, so the pushed text is at most 2 + 8 + 1 + 32 = 43
        // characters, within the limit of 48 in push_unique_must_keep.
        if (len >= 1 && len <= 32) {
          // One space replaces the written separator, so "--ar=16:9" and "--ar  16:9" become the
          // same entry and the duplicate check catches them.
          ex.push(flag + " " + slice(cps, v, value_end));
          // The span runs to w, including the punctuation cut from the value, and is recorded even
          // if push added nothing, so the scanned pass does not offer its pieces again.
          consumed.emplace_back(i, w);
          i = w;
          continue;
        }
      }
    } else if (one_of(name, kSwitchParams)) {
      if (e == cps.size() || is_white_space(cps[e]) || kSwitchEnders.find(cps[e]) != std::u32string_view::npos) {
        ex.push(flag);
        consumed.emplace_back(i, e);
        i = e;
        continue;
      }
    }
    ++i;
  }
}

// The result views a literal, not the text, so it outlives the call. at must lie within the text.
std::u32string_view unit_at(const std::u32string& cps, std::size_t at) {
  const std::u32string_view window = std::u32string_view(cps).substr(at, 3);
  for (std::u32string_view unit : {std::u32string_view(U"毫秒"), std::u32string_view(U"分钟"), std::u32string_view(U"小时")})
    if (window.starts_with(unit)) return unit;
  for (std::u32string_view unit : {std::u32string_view(U"秒"), std::u32string_view(U"帧")})
    if (window.starts_with(unit)) return unit;
  return {};
}

void classify(std::string candidate, std::size_t start, const std::vector<Span>& consumed, Extraction& ex) {
  if (candidate.empty()) return;
  // Testing the start is enough to drop both "--ar" and "16:9" once the pair was taken as one
  // parameter.
  for (const auto& [b, e] : consumed)
    if (start >= b && start < e) return;
  // Runs before the rules because they look at the ending: "main.rs." would otherwise show no
  // known extension.
  while (!candidate.empty() && std::string_view("),.:;").find(candidate.back()) != std::string_view::npos)
    candidate.pop_back();
  if (candidate.empty()) return;
  if (is_hard_token(candidate)) ex.push(candidate);
}

void pass_scanned_tokens(const std::u32string& cps, const std::vector<Span>& consumed, Extraction& ex) {
  auto is_token_char = [](char32_t c) {
    return is_ascii_alnum(c) || c == U'%' || c == U'-' || c == U'.' || c == U'/' || c == U'_';
  };
  std::u32string token;
  std::size_t start = 0;
  // Also true for an empty token, hence the separate empty check for colons. Once a colon is in,
  // it turns false: "1:2:3" splits into "1:2" and "3".
  auto numeric = [&] {
    return std::all_of(token.begin(), token.end(), [](char32_t c) { return is_ascii_digit(c) || c == U'.'; });
  };
  for (std::size_t i = 0; i < cps.size() && !ex.full(); ++i) {
    const char32_t c = cps[i];
    const bool colon_in_number =
        c == U':' && !token.empty() && numeric() && i + 1 < cps.size() && is_ascii_digit(cps[i + 1]);
    if (is_token_char(c) || colon_in_number) {
      if (token.empty()) start = i;
      token.push_back(c);
      continue;
    }
    if (token.empty()) continue;
    std::u32string_view unit;
    // Units in Chinese characters are not token characters, so they are looked up where the number
    // stops: "30秒" is classified whole. The index stays put, and the unit's characters are then
    // skipped as separators.
    if (numeric()) unit = unit_at(cps, i);
    classify(from_code_points(token) + from_code_points(unit), start, consumed, ex);
    token.clear();
  }
  // A token that reaches the end of the text meets no separator and would be lost without this.
  // Nothing follows it, so there is no unit to look up.
  if (!token.empty() && !ex.full()) classify(from_code_points(token), start, consumed, ex);
}

}  // namespace

void push_unique_must_keep(std::vector<std::string>& list, std::set<std::string>& seen, std::string_view candidate) {
  if (list.size() >= kMaxMustKeep) return;
  std::u32string cps = to_code_points(candidate);
  std::size_t b = 0;
  std::size_t e = cps.size();
  while (b < e && kEdgePunctuation.find(cps[b]) != std::u32string_view::npos) ++b;
  while (e > b && kEdgePunctuation.find(cps[e - 1]) != std::u32string_view::npos) --e;
  // Lengths are measured after trimming, in code points: 2 to 48 are accepted.
  if (e - b < 2 || e - b > 48) return;
  const std::string rest = from_code_points(std::u32string_view(cps).substr(b, e - b));
  // Plain numbers are dropped unless they are listed status codes: "404" stays, "2024" goes.
  if (all_of_chars(rest, [](unsigned char c) { return is_ascii_digit(c); }) && !one_of(rest, kStatusCodes)) return;
  // Duplicates are found regardless of case, and the first spelling is the one kept.
  std::string lower = to_lower(rest);
  if (one_of(lower, kStopWords) || seen.count(lower)) return;
  seen.insert(std::move(lower));
  list.push_back(rest);
}

std::vector<std::string> extract_must_keep_tokens(std::string_view text) {
  const std::u32string cps = to_code_points(text);
  Extraction ex;
  std::vector<Span> consumed;
  // Inline code is not recorded as consumed, so the scanned pass meets it again; the seen set
  // stops a repeat.
  pass_inline_code(cps, ex);
  if (!ex.full()) pass_media_params(cps, ex, consumed);
  if (!ex.full()) pass_scanned_tokens(cps, consumed, ex);
  // A member of a local is not moved implicitly on return, so without std::move the list would be
  // copied.
  return std::move(ex.list);
}

PreprocessReport analyze_prompt_preprocess(std::string_view raw, TriageMode mode) {
  PreprocessReport report;
  // Every later step reads the sanitized text, not raw, so tokens, score and length describe the
  // same string. The triage decision comes last because it needs the exemption and the score.
  report.sanitized = sanitize_lossless_input(raw);
  report.must_keep = extract_must_keep_tokens(report.sanitized);
  report.exemption = detect_exemption_reason(report.sanitized);
  report.score = triage_score(report.sanitized);
  report.needs_triage =
      needs_triage(mode, report.exemption, report.score, count_code_points(report.sanitized));
  return report;
}

}  // namespace kivo::prompt_preprocess
