/*
 * Cuts text into lines without copying, so the returned views last only as long as the caller's
 * text.
 */
#include "updater/minisign_text.hpp"

namespace kivo::minisign_verify {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line is handled apart because npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kivo::minisign_verify
