#pragma once
// Small text operations the updater applies to URLs, versions and notes.
#include <string>
#include <string_view>

namespace kivo::app_updater {

// Unicode white space removed from both ends.
std::string_view trim(std::string_view s);
std::string ascii_lower(std::string_view s);
void replace_all(std::string& s, std::string_view from, std::string_view to);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kivo::app_updater
