/*
 * Hands the updater's trimming to the support library's white-space trimmer.
 */
#include "updater/update_text.hpp"

#include "support/unicode.hpp"

namespace kivo::app_updater {

std::string_view trim(std::string_view s) { return support::trim_white_space(s); }

}  // namespace kivo::app_updater
