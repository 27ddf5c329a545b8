/*
 * Returns the default companion profile as a view of data embedded in the executable.
 */
#include "settings/default_companion.hpp"

#include "support/embed.hpp"

KIVO_EMBED_DECLARE(default_companion)

namespace kivo::companion_config {

std::string_view default_companion_json() { return kivo_embedded_default_companion(); }

}  // namespace kivo::companion_config
