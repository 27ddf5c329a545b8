#pragma once
// Small text operations the updater applies to URLs, versions and notes.
#include <string>
#include <string_view>

#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::app_updater {

// Unicode white space removed from both ends.
std::string_view trim(std::string_view s);
using support::ascii_lower;
using support::replace_all;
// Invalid UTF-8 sequences replaced by U+FFFD.
using support::utf8_lossy;

}  // namespace kivo::app_updater
