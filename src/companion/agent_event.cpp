/*
 * Turns an agent's report into a small plain event: parse_query_event() splits and decodes a query
 * string, then validate() maps the status word to a kind and reduces agent and message to bounded
 * single-line text. Text is decoded to whole code points before it is trimmed, filtered or cut, so
 * a cut cannot split a code point. Broken UTF-8 becomes U+FFFD along the way instead of failing.
 * Only an unknown status makes validate() reject a report; an agent or message that ends up empty
 * is left out.
 */
#include "companion/agent_event.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace kivo::agent_bridge {
namespace {

// Decodes one scalar value at bytes[i]; advances i. Invalid sequences give U+FFFD and consume
// the longest valid-looking prefix (at least one byte), as lossy decoders conventionally do.
char32_t next_scalar(std::string_view bytes, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The second byte's range is narrowed after four lead bytes: E0 and F0 would otherwise allow
  // overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF cannot begin a valid sequence, so just this
    // byte is consumed.
    ++i;
    return 0xFFFD;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= bytes.size()) {
      i = j;
      return 0xFFFD;
    }
    const auto b = static_cast<unsigned char>(bytes[j]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // The offending byte is left for the next call: E2 82 41 gives U+FFFD for the first two
      // bytes, then the letter A.
      i = j;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) out += next_scalar(bytes, i);
  return out;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decoding and encoding again leaves valid text unchanged. A bad sequence comes out as the three
// bytes of U+FFFD, so the result can be longer than the input.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_scalar(bytes, i));
  return out;
}

std::string trim_white_space(std::string_view text) {
  const std::u32string chars = decode(text);
  std::size_t b = 0, e = chars.size();
  while (b < e && is_white_space(chars[b])) ++b;
  while (e > b && is_white_space(chars[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) append_utf8(out, chars[i]);
  return out;
}

std::optional<AgentStatusKind> status_from_raw(std::string_view raw) {
  std::string word = trim_white_space(raw);
  for (char& c : word) {
    // Only ASCII letters are folded, whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  static constexpr std::array<std::pair<std::string_view, AgentStatusKind>, 24> kWords{{
      {"start", AgentStatusKind::Thinking},      {"coding", AgentStatusKind::Thinking},
      {"running", AgentStatusKind::Thinking},    {"working", AgentStatusKind::Thinking},
      {"thinking", AgentStatusKind::Thinking},   {"input", AgentStatusKind::Waiting},
      {"waiting", AgentStatusKind::Waiting},     {"confirm", AgentStatusKind::Waiting},
      {"permission", AgentStatusKind::Waiting},  {"notification", AgentStatusKind::Waiting},
      {"awaiting_confirmation", AgentStatusKind::Waiting},
      {"done", AgentStatusKind::Done},           {"stop", AgentStatusKind::Done},
      {"happy", AgentStatusKind::Done},          {"success", AgentStatusKind::Done},
      {"complete", AgentStatusKind::Done},       {"completed", AgentStatusKind::Done},
      {"err", AgentStatusKind::Error},           {"fail", AgentStatusKind::Error},
      {"error", AgentStatusKind::Error},         {"failed", AgentStatusKind::Error},
      {"idle", AgentStatusKind::Idle},           {"clear", AgentStatusKind::Idle},
      {"reset", AgentStatusKind::Idle},
  }};
  // Should the array size ever exceed the list, the spare entries would be empty words that a
  // blank status would match; this check rules that out.
  if (word.empty()) return std::nullopt;
  for (const auto& [w, kind] : kWords) {
    if (w == word) return kind;
  }
  return std::nullopt;
}

std::string_view status_name(AgentStatusKind kind) {
  switch (kind) {
    case AgentStatusKind::Thinking: return "thinking";
    case AgentStatusKind::Waiting: return "waiting";
    case AgentStatusKind::Done: return "done";
    case AgentStatusKind::Error: return "error";
    case AgentStatusKind::Idle: return "idle";
  }
  return "idle";
}

std::string SanitizedAgentEvent::to_json() const {
  nlohmann::ordered_json j;
  j["status"] = std::string(status_name(status));
  j["agent"] = agent ? nlohmann::ordered_json(*agent) : nlohmann::ordered_json(nullptr);
  j["message"] = message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr);
  // Compact output with non-ASCII text kept as it is; the replace handler keeps dump() from
  // throwing on invalid UTF-8.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::variant<SanitizedAgentEvent, std::string> IncomingAgentEvent::validate() && {
  auto kind = status_from_raw(status);
  if (!kind) return std::string(kUnsupportedStatus);
  SanitizedAgentEvent out;
  out.status = *kind;
  // A value of only spaces or angle brackets sanitizes to nothing, so the field counts as absent
  // and to_json() writes null.
  if (agent) out.agent = sanitize_plain_text(*agent, kMaxAgentChars);
  if (message) out.message = sanitize_plain_text(*message, kMaxMessageChars);
  return out;
}

std::optional<std::string> sanitize_plain_text(std::string_view text, std::size_t max_chars) {
  std::vector<std::u32string> words;
  std::u32string current;
  for (char32_t c : decode(text)) {
    // Control characters act as separators, while angle brackets vanish without one: a newline
    // between a and b gives "a b", but a<b gives "ab".
    if (c < 32 || (c >= 127 && c <= 159)) c = ' ';
    if (c == '<' || c == '>') continue;
    if (is_white_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.empty()) return std::nullopt;
  std::u32string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined += U' ';
    joined += w;
  }
  if (max_chars > 0 && joined.size() > max_chars) {
    // The ellipsis counts towards the limit: abcdefg with a limit of 5 becomes abcd plus the
    // ellipsis. A limit of 0 means no cut.
    joined.resize(max_chars - 1);
    joined += U'\u2026';
  }
  std::string out;
  for (char32_t c : joined) append_utf8(out, c);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An incomplete or non-hex escape keeps its percent sign, so 100% and %zz pass through
    // unchanged.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += c == '+' ? ' ' : c;
  }
  // Repaired only now, because the bytes of one character may come from several escapes, as in
  // %E2%82%AC.
  return utf8_lossy(bytes);
}

IncomingAgentEvent parse_query_event(std::string_view query) {
  IncomingAgentEvent event;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    const std::size_t eq = piece.find('=');
    // Splitting comes before decoding, so %26 or %3D inside a value stays data. Only the first =
    // separates: msg=a=b gives a=b, and a piece without = is a key with an empty value.
    const std::string key = percent_decode(piece.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
    if (key == "status") {
      event.status = value;
    } else if (key == "agent" || key == "source") {
      // Aliases and repeated keys write the same field, so the last one wins.
      event.agent = value;
    } else if (key == "message" || key == "text" || key == "msg") {
      event.message = value;
    }
    // For status=done&msg=hi, 18 characters long, start goes 0, 12, 19, and 19 ends the loop.
    start = amp + 1;
  }
  return event;
}

}  // namespace kivo::agent_bridge
