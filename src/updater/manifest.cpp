/*
 * Parses manifest text through the WireManifest codec and turns a reader error into plain failure
 * text.
 */
#include "updater/manifest.hpp"

namespace kivo::app_updater {

support::Result<WireManifest> read_manifest(std::string_view text) {
  auto read = json::read<WireManifest>(text);
  if (!read) return support::fail(read.error().text());
  return std::move(read).value();
}

}  // namespace kivo::app_updater
