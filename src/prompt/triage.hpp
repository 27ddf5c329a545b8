#pragma once
// Whether a rough prompt is triaged first: mode, exemptions, score, and the model's "@triage:" line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::prompt_preprocess {

// A class rather than a bare enum so that the lenient reader sits on the type itself.
struct TriageMode {
  enum Value { Auto, Always, Never };
  Value value = Auto;
  constexpr TriageMode(Value v = Auto) : value(v) {}
  constexpr operator Value() const { return value; }
  // Lenient: "on"/"true"/"always" and "off"/"false"/"never" (any ASCII case, padded); all else Auto.
  static TriageMode from_str_lossy(std::string_view text);
};

enum class ExemptReason { short_clear, proofread_or_translate, code_or_regex_heavy, style_mimicry, oversized };
std::string_view exempt_reason_name(ExemptReason reason);

struct ParsedTriageMeta {
  std::string intent;
  std::optional<std::string> ambiguities;
  bool operator==(const ParsedTriageMeta&) const = default;
};

std::string strip_fenced_code_blocks(std::string_view text);
bool has_oral_self_correction(std::string_view text);
bool has_glued_stack_and_prose(std::string_view input, std::string_view prose);
std::optional<ExemptReason> detect_exemption_reason(std::string_view text);
float triage_score(std::string_view sanitized);
bool needs_triage(TriageMode mode, std::optional<ExemptReason> exemption, float score, std::size_t char_count);

std::optional<ParsedTriageMeta> parse_triage_header_line(std::string_view line);
std::optional<std::string> normalize_ambiguity_field(std::string_view text);

}  // namespace kivo::prompt_preprocess
