// Cleans control characters, line ends and runs of blank lines without touching any wording.
#include <vector>

#include "prompt/preprocess.hpp"
#include "prompt/unicode_text.hpp"

namespace kivo::prompt_preprocess {

using namespace kivo::prompt_text;

namespace {

std::string normalize_characters(std::string_view text) {
  // Works on code points because the zero-width characters dropped below take several bytes each
  // in UTF-8.
  const std::u32string cps = to_code_points(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'\r') {
      // Both CRLF and a lone CR end up as one LF: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < cps.size() && cps[i + 1] == U'\n') continue;  // the LF follows
      out.push_back('\n');
    } else if (c == U'\t' || c == U'\n') {
      // Tab and LF must be taken here, before the test for codes below 0x20 that would drop them.
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F || c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF) {
      continue;
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

bool is_fence_tag(std::string_view tag) {
  for (char c : tag)
    if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  // An empty tag passes, so a bare fence without a language counts as an opener too.
  return true;
}

// Prose with a fence opener glued to its end ("see this ```py") splits into prose and opener.
bool split_glued_fence(std::string_view line, std::vector<std::string>& out) {
  const std::size_t at = line.find("```");
  if (at == std::string_view::npos || at == 0) return false;
  // An earlier backtick suggests inline code, so such a line is left whole.
  if (line.substr(0, at).find('`') != std::string_view::npos) return false;
  if (is_blank(line.substr(0, at))) return false;
  std::size_t after = at;
  while (after < line.size() && line[after] == '`') ++after;
  // Only a tag may follow the backticks: "see ```py" splits, but "use ```a b``` here" does not.
  if (!is_fence_tag(trim(line.substr(after)))) return false;
  out.emplace_back(trim_end(line.substr(0, at)));
  out.emplace_back(trim(line.substr(at)));
  return true;
}

}  // namespace

std::string sanitize_lossless_input(std::string_view text) {
  if (text.empty()) return {};
  const std::string chars = normalize_characters(text);
  std::vector<std::string> kept;
  bool fenced = false;
  int blank_run = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = chars.find('\n', start);
    const std::string_view line =
        std::string_view(chars).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    const std::string_view lead_trimmed = trim_start(line);
    if (starts_with(lead_trimmed, "```") || starts_with(lead_trimmed, "~~~")) {
      kept.emplace_back(line);
      fenced = !fenced;
      blank_run = 0;
    } else if (fenced) {
      // Fenced lines are kept as they are, blank ones included, so the limit on blank runs never
      // thins out code.
      kept.emplace_back(line);
    } else if (split_glued_fence(line, kept)) {
      // The call in the condition has already stored both halves, so only the state is left to
      // update.
      fenced = true;
      blank_run = 0;
    } else if (!lead_trimmed.empty()) {
      kept.emplace_back(line);
      blank_run = 0;
    } else if (++blank_run <= 2) {
      // Reached only by blank lines outside a fence, which are stored empty. Of five in a row the
      // first two stay and three are dropped.
      kept.emplace_back();
    }
    // Tested after the line is handled, so a last line without an LF is still kept.
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  std::string joined;
  joined.reserve(chars.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) joined.push_back('\n');
    joined.append(kept[i]);
  }
  return std::string(trim(joined));
}

}  // namespace kivo::prompt_preprocess
