/*
 * Separates header lines from visible text in a stream whose pieces may be cut anywhere. push
 * gathers text in `buffer_` until a line is complete, reads role and triage lines out of it, and
 * lets everything through once both done flags are set. finish has to follow the last push, since
 * a short or header-like line without a line feed is held until then.
 */
#include "prompt/header_gate.hpp"

#include "prompt/unicode_text.hpp"

namespace kivo::prompt_engine {

using namespace kivo::prompt_text;
using prompt_preprocess::parse_triage_header_line;

namespace {

constexpr std::size_t kShortNonHeader = 8;     // characters that settle a line not starting with "@"
constexpr std::size_t kLongestHeaderWait = 221;  // characters without a line feed that end header mode

}  // namespace

// Line breaks ahead of the first visible text are dropped, even when spread over several calls;
// `started_` stays false until something else arrives. Spaces are kept: "\n\n  Hi" gives "  Hi".
void StreamHeaderGate::release(std::string_view text, HeaderGateOutput& out) {
  if (!started_) {
    const std::size_t first = text.find_first_not_of("\r\n");
    if (first == std::string_view::npos) return;
    text.remove_prefix(first);
    started_ = true;
  }
  out.released.append(text);
}

HeaderGateOutput StreamHeaderGate::push(std::string delta) {
  HeaderGateOutput out;
  if (delta.empty()) return out;
  if (passing_through()) {
    if (started_) {
      out.released = std::move(delta);  // the common case: hand the text through without a copy
    } else {
      release(delta, out);
    }
    return out;
  }
  buffer_.append(delta);
  while (!passing_through()) {
    const std::size_t lf = buffer_.find('\n');
    if (lf == std::string::npos) {
      push_incomplete_line(out);
      return out;
    }
    const std::string_view line = trim(std::string_view(buffer_).substr(0, lf));
    if (line.empty()) {
      buffer_.erase(0, lf + 1);
      continue;
    }
    // A role line settles only the role, so a triage line may still follow it. A triage line ends
    // header mode altogether, and a role line after it would pass as plain text.
    if (auto role = parse_auto_role_header(line)) {
      out.role = std::move(role);
      role_done_ = true;
    } else if (auto triage = parse_triage_header_line(line)) {
      out.triage = std::move(triage);
      end_header_mode();
    } else {
      end_header_mode();
      release(buffer_, out);
      buffer_.clear();
      return out;
    }
    buffer_.erase(0, lf + 1);
    // With only a role expected, "@role:a|B\nHi" reaches this point with "Hi" left in the buffer,
    // which has to go out now because later pushes no longer read the buffer.
    if (passing_through()) {
      release(buffer_, out);
      buffer_.clear();
    }
  }
  return out;
}

void StreamHeaderGate::push_incomplete_line(HeaderGateOutput& out) {
  const std::size_t first = buffer_.find_first_not_of(" \t\r");
  if (first == std::string::npos) return;
  // "Hello wo" has 8 characters and no leading "@", so it is released at once; "Hello" alone still
  // waits.
  if (buffer_[first] != '@' && count_code_points(std::string_view(buffer_).substr(first)) >= kShortNonHeader) {
    end_header_mode();
    release(buffer_, out);
    buffer_.clear();
    return;
  }
  if (count_code_points(buffer_) < kLongestHeaderWait) return;
  end_header_mode();
  std::string taken = std::move(buffer_);
  buffer_.clear();
  // Handles a header and a heading run together on one line: "@role:a|B # Goal" gives the role
  // from the part before "# " and releases the text from "# " on.
  const std::size_t heading = taken.find("# ");
  if (heading != std::string::npos) {
    const std::string_view head = trim(std::string_view(taken).substr(0, heading));
    if (auto role = parse_auto_role_header(head)) {
      out.role = std::move(role);
    } else if (auto triage = parse_triage_header_line(head)) {
      out.triage = std::move(triage);
    }
    release(std::string_view(taken).substr(heading), out);
    return;
  }
  if (parse_auto_role_header(taken) || parse_triage_header_line(taken)) return;
  release(taken, out);
}

// The last line may be a header that never got its line feed, so it is parsed once more before
// being released as text.
HeaderGateOutput StreamHeaderGate::finish() {
  end_header_mode();
  HeaderGateOutput out;
  if (buffer_.empty()) return out;
  std::string taken = std::move(buffer_);
  buffer_.clear();
  const std::string_view trimmed = trim(taken);
  if (auto role = parse_auto_role_header(trimmed)) {
    out.role = std::move(role);
  } else if (auto triage = parse_triage_header_line(trimmed)) {
    out.triage = std::move(triage);
  } else {
    release(taken, out);
  }
  return out;
}

// "@role:pm|Product Lead" gives id "pm" and title "Product Lead". Without a title after the bar,
// or without a bar, the whole rest becomes the title under "general_structurer"; a bare "@role:"
// gives nothing.
std::optional<RoleHeader> parse_auto_role_header(std::string_view line) {
  constexpr std::string_view kPrefix = "@role:";
  const std::string_view t = trim(line);
  if (t.size() < kPrefix.size() || !starts_with(t, kPrefix)) return std::nullopt;
  const std::string_view rest = trim(t.substr(kPrefix.size()));
  const std::size_t bar = rest.find('|');
  if (bar != std::string_view::npos) {
    const std::string_view title = trim(rest.substr(bar + 1));
    if (!title.empty()) return RoleHeader{std::string(trim(rest.substr(0, bar))), std::string(title)};
  }
  if (rest.empty()) return std::nullopt;
  return RoleHeader{"general_structurer", std::string(rest)};
}

// Letters add up over both texts: 5 in the input and 7 in the output make 12, which is enough.
bool is_mostly_english_text(std::string_view input, std::string_view output) {
  std::size_t letters = 0;
  for (std::string_view text : {input, output}) {
    if (count_cjk_ideographs(text) > 0) return false;
    for (char c : text)
      if (is_ascii_letter(static_cast<unsigned char>(c))) ++letters;
  }
  return letters > 11;
}

}  // namespace kivo::prompt_engine
