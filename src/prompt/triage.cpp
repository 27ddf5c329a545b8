/*
 * Decides whether a rough prompt needs its intent clarified first, and reads the line in which the
 * model reports that intent. detect_exemption_reason looks for grounds to leave a text alone,
 * triage_score weighs signs of muddle, and needs_triage combines both results with the mode and
 * the length. Fenced code is removed before prose is judged, so keywords and long lines inside it
 * don't count. The functions keep no state between calls.
 */
#include "prompt/triage.hpp"

#include <array>
#include <vector>

#include "prompt/unicode_text.hpp"

namespace kivo::prompt_preprocess {

using namespace kivo::prompt_text;

namespace {

// Compared with lower-cased text, so entries must be lower case; an upper-case letter here would
// never match.
constexpr std::array<std::string_view, 19> kEditKeywords = {
    "找错", "错别字", "纠错", "语病", "修改病句", "校对", "润色以下", "逐字翻译", "直译", "翻译成", "翻译以下",
    "proofread", "fix typos", "spot typos", "grammar check", "check grammar", "translate verbatim",
    "literal translation", "translate the following"};

constexpr std::array<std::string_view, 13> kStyleKeywords = {
    "模仿文风", "保留口语", "按原话", "方言", "谐音梗", "押韵", "写一首诗", "七言绝句", "五言律诗", "rap歌词",
    "keep exact tone", "mimic the style", "preserve slang"};

// Matching is exact, so the forms with and without the full-width comma are separate entries.
constexpr std::array<std::string_view, 18> kSelfCorrectionsZh = {
    "不对应该是", "不对，应该是", "不对改成", "不对，改成", "不对换成", "不对，换成", "不对我是说", "说错了应该是",
    "刚才说错了", "前面说错了", "算了改成", "算了，改成", "算了换成", "算了，换成", "算了不用", "更正一下",
    "哦不对", "啊不对"};

// The trailing space in entries such as "wait no " keeps "wait nothing" from matching.
constexpr std::array<std::string_view, 10> kSelfCorrectionsEn = {
    "wait no ", "wait, no", "no wait,", "actually no,", "scratch that", "nevermind use ", "never mind, use ",
    "never mind use ", "i mean use ", "correction:"};

// Also matched after lower-casing, which is why the Rust code prefix is written "error[e0".
constexpr std::array<std::string_view, 11> kTraceMarkers = {
    "traceback (most recent", "panicked at", "exception in thread", "error[e0", "caused by:", "syntaxerror:",
    "typeerror:", "referenceerror:", "at async ", "npm err!", "cargo error"};

// Tested only at the start of a trimmed line; the trailing space keeps "if " from matching "iffy".
constexpr std::array<std::string_view, 29> kCodeOpeners = {
    "fn ", "pub ", "let ", "const ", "var ", "import ", "export ", "from ", "def ", "class ", "return ", "if ",
    "for ", "while ", "match ", "select ", "insert ", "update ", "delete ", "create ", "alter ", "#include ",
    "package ", "func ", "//", "/*", "* ", "#!/", "$ "};

constexpr std::u32string_view kCodeSymbols = U"&();<=>[\\]{|}";
// The enumeration comma "、" is absent, so a list joined by it counts as one clause.
constexpr std::u32string_view kClauseDelimiters = U"\n\r!(),.:;?[]—…！（），：；？。【】";

template <std::size_t N>
bool contains_any(std::string_view hay, const std::array<std::string_view, N>& needles) {
  for (auto n : needles)
    if (contains(hay, n)) return true;
  return false;
}

// Returns views into `text`, which must outlive them. Text ending in a line feed yields a last
// empty line, and empty text yields one empty line.
std::vector<std::string_view> split_lf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

bool is_code_like_line(std::string_view trimmed_line) {
  if (trimmed_line.empty()) return false;
  const std::string lower = ascii_lower(trimmed_line);
  for (auto opener : kCodeOpeners)
    if (starts_with(lower, opener)) return true;
  std::size_t symbols = 0;
  // The symbols are all ASCII, so bytes of multi-byte characters never match. The unsigned cast
  // prevents a negative char from becoming a huge code point.
  for (char c : trimmed_line)
    if (kCodeSymbols.find(static_cast<char32_t>(static_cast<unsigned char>(c))) != std::u32string_view::npos) ++symbols;
  // "x = f(a);" has four symbols and counts as code; four or more ideographs mark the line as
  // prose despite its symbols.
  return symbols > 2 && count_cjk_ideographs(trimmed_line) < 4;
}

// Replaces each run starting with "http://" or "https://" up to the next white space by one space.
std::u32string blank_out_urls(const std::u32string& text) {
  // Colons, dots and question marks in a link would otherwise act as clause delimiters and cut a
  // long sentence into short pieces.
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::u32string_view rest(text.data() + i, text.size() - i);
    if (rest.starts_with(U"http://") || rest.starts_with(U"https://")) {
      while (i < text.size() && !is_white_space(text[i])) ++i;
      out.push_back(U' ');
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// Long means at least 70 ideographs or at least 48 plain words. A plain word has only ASCII
// letters and apostrophes: "don't" counts, "v2" does not.
bool is_long_clause(std::u32string_view clause) {
  std::size_t cjk = 0;
  for (char32_t c : clause)
    if (is_cjk_ideograph(c)) ++cjk;
  if (cjk > 69) return true;
  std::size_t words = 0;
  std::size_t i = 0;
  while (i < clause.size()) {
    while (i < clause.size() && is_white_space(clause[i])) ++i;
    if (i >= clause.size()) break;
    bool plain = true;
    while (i < clause.size() && !is_white_space(clause[i])) {
      if (!is_ascii_letter(clause[i]) && clause[i] != U'\'') plain = false;
      ++i;
    }
    if (plain) ++words;
  }
  return words > 47;
}

bool has_long_clause(std::string_view prose) {
  const std::u32string text = blank_out_urls(to_code_points(prose));
  std::size_t start = 0;
  // Runs one step past the end so that a last clause without a delimiter is checked too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && kClauseDelimiters.find(text[i]) == std::u32string_view::npos) continue;
    std::u32string_view clause(text.data() + start, i - start);
    while (!clause.empty() && is_white_space(clause.front())) clause.remove_prefix(1);
    while (!clause.empty() && is_white_space(clause.back())) clause.remove_suffix(1);
    if (!clause.empty() && is_long_clause(clause)) return true;
    start = i + 1;
  }
  return false;
}

bool is_fence_line(std::string_view line) {
  std::string_view t = trim_start(line);
  return starts_with(t, "```") || starts_with(t, "~~~");
}

}  // namespace

TriageMode TriageMode::from_str_lossy(std::string_view text) {
  const std::string word = ascii_lower(trim(text));
  if (word == "on" || word == "true" || word == "always") return TriageMode::Always;
  if (word == "off" || word == "false" || word == "never") return TriageMode::Never;
  return TriageMode::Auto;
}

std::string_view exempt_reason_name(ExemptReason reason) {
  switch (reason) {
    case ExemptReason::short_clear: return "short_clear";
    case ExemptReason::proofread_or_translate: return "proofread_or_translate";
    case ExemptReason::code_or_regex_heavy: return "code_or_regex_heavy";
    case ExemptReason::style_mimicry: return "style_mimicry";
    case ExemptReason::oversized: return "oversized";
  }
  return "";
}

// Drops the fence lines and what lies between them: "a", fence, "x", fence, "b" becomes "a\nb".
// Backtick and tilde fences toggle the same flag, and an unclosed fence drops the rest of the
// text.
std::string strip_fenced_code_blocks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool fenced = false;
  bool first = true;
  for (std::string_view line : split_lf(text)) {
    if (is_fence_line(line)) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    // A flag is needed because `out` is still empty after a blank first line, whose line break
    // must be kept.
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

bool has_oral_self_correction(std::string_view text) {
  return contains_any(text, kSelfCorrectionsZh) || contains_any(to_lower(text), kSelfCorrectionsEn);
}

// Detects an error trace pasted together with a description. Chinese is measured in ideographs
// because a sentence without spaces would count as a single word.
bool has_glued_stack_and_prose(std::string_view input, std::string_view prose) {
  if (contains(input, "```")) return false;
  if (!contains_any(to_lower(input), kTraceMarkers)) return false;
  if (count_cjk_ideographs(prose) >= 10) return true;
  return count_words(to_code_points(prose)) > 15;
}

// The first matching test wins, so a text with both editing and style keywords is reported as
// proofread_or_translate. No value means triage remains open to the score.
std::optional<ExemptReason> detect_exemption_reason(std::string_view text) {
  if (count_code_points(text) > 4000) return ExemptReason::oversized;
  const std::string prose = strip_fenced_code_blocks(text);
  // Keywords count only near the beginning, where the request is usually stated, not deep inside
  // pasted material.
  const std::string head = first_code_points(to_lower(prose), 260);
  if (contains_any(head, kEditKeywords)) return ExemptReason::proofread_or_translate;
  if (contains_any(head, kStyleKeywords)) return ExemptReason::style_mimicry;

  const std::string_view trimmed = trim(text);
  // Six bytes are needed for two separate fences. An inner fence means several blocks, possibly
  // with prose between them.
  if (trimmed.size() >= 6 && starts_with(trimmed, "```") && ends_with(trimmed, "```") &&
      !contains(trimmed.substr(3, trimmed.size() - 6), "```"))
    return ExemptReason::code_or_regex_heavy;
  // Applies to very short plain text as well: three characters without any code return this
  // reason, not short_clear, and needs_triage then refuses even in Always mode.
  if (count_code_points(trim(prose)) <= 7) return ExemptReason::code_or_regex_heavy;

  std::vector<std::string_view> lines;
  for (std::string_view line : split_lf(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.size() >= 3 && !has_glued_stack_and_prose(text, prose)) {
    std::size_t code_like = 0;
    for (auto line : lines)
      if (is_code_like_line(line)) ++code_like;
    // The share must exceed 0.6: 2 of 3 lines is enough, 3 of 5 is not.
    if (static_cast<double>(code_like) / static_cast<double>(lines.size()) > 0.6)
      return ExemptReason::code_or_regex_heavy;
  }
  if (count_code_points(text) > 44 || has_oral_self_correction(prose)) return std::nullopt;
  return ExemptReason::short_clear;
}

// Each sign alone passes the 0.48 threshold of Auto mode, and any two exceed 1 and are capped.
float triage_score(std::string_view sanitized) {
  const std::string prose = strip_fenced_code_blocks(sanitized);
  float score = has_oral_self_correction(prose) ? 0.6f : 0.0f;
  if (has_long_clause(prose)) score += 0.55f;
  if (has_glued_stack_and_prose(sanitized, prose)) score += 0.5f;
  return score > 1.0f ? 1.0f : score;
}

// Always overrides only short_clear and ignores the score, but still needs at least 12 characters.
// Auto requires no exemption at all.
bool needs_triage(TriageMode mode, std::optional<ExemptReason> exemption, float score, std::size_t char_count) {
  if (mode == TriageMode::Never) return false;
  if (exemption && *exemption != ExemptReason::short_clear) return false;
  if (mode == TriageMode::Auto) return !exemption && score >= 0.48f;
  return char_count > 11;
}

std::optional<std::string> normalize_ambiguity_field(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty() || t == "-" || t == "无" || t == "—" || t == "暂无") return std::nullopt;
  const std::string lower = ascii_lower(t);
  if (lower == "n/a" || lower == "none" || lower == "null") return std::nullopt;
  return std::string(t);
}

// "@triage:写周报|无" gives the intent "写周报" and no ambiguity. Without a bar the whole rest is the
// intent; later bars stay in the ambiguity text. An empty intent rejects the line.
std::optional<ParsedTriageMeta> parse_triage_header_line(std::string_view line) {
  constexpr std::string_view kPrefix = "@triage:";
  const std::string_view t = trim(line);
  if (!starts_with(t, kPrefix)) return std::nullopt;
  const std::string_view rest = trim(t.substr(kPrefix.size()));
  if (rest.empty()) return std::nullopt;
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return ParsedTriageMeta{std::string(rest), std::nullopt};
  const std::string_view intent = trim(rest.substr(0, bar));
  if (intent.empty()) return std::nullopt;
  return ParsedTriageMeta{std::string(intent), normalize_ambiguity_field(rest.substr(bar + 1))};
}

}  // namespace kivo::prompt_preprocess
