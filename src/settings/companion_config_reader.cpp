/*
 * Gathers the companion files for the pages. A plain read returns companion.json, writing the
 * built-in profile first if the file is missing and seeded_ is still false; a snapshot runs that
 * same read between the overlay and the packs. seeded_ is the only state kept.
 */
#include "settings/companion_config_reader.hpp"

#include "settings/default_companion.hpp"
#include "support/unicode.hpp"

namespace kivo::companion_config {

IoResult<std::string> ConfigReader::read(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / kCompanionFile;
  auto text = read_bounded(path, kCompanionLimit);
  if (text.ok()) {
    seeded_ = true;
    return text;
  }
  const IoError::Kind kind = text.error().kind;
  if (kind == IoError::Kind::NotFound && !seeded_) {
    // Create-only: a file that appeared meanwhile (another process, the user) is kept.
    auto seeded = publish(path, default_companion_json(), false);
    if (!seeded.ok()) return support::Failure<IoError>{seeded.error()};
    seeded_ = true;
    // Read back from disk, because the create-only publish also succeeds when someone else's file
    // got there first.
    return read_bounded(path, kCompanionLimit);
  }
  // An oversized or non-UTF-8 file still counts as seen, so deleting it later does not bring the
  // default back.
  if (kind == IoError::Kind::InvalidData) seeded_ = true;
  return text;
}

IoResult<CompanionDiskSnapshot> ConfigReader::read_snapshot(const std::filesystem::path& dir) {
  CompanionDiskSnapshot snap;
  auto overlay = read_bounded(dir / kOverlayFile, kOverlayLimit);
  if (overlay.ok())
    snap.customOverlay = std::move(overlay.value());
  else if (overlay.error().kind != IoError::Kind::NotFound)
    return support::Failure<IoError>{overlay.error()};

  auto base = read(dir);
  if (base.ok()) {
    // Trimmed on both sides, so an extra final newline does not count as an override.
    if (support::trim_white_space(*base) != support::trim_white_space(default_companion_json()))
      snap.legacyOverride = std::move(base.value());
  } else if (base.error().kind != IoError::Kind::NotFound && !snap.customOverlay) {
    // With a custom overlay present this error is dropped and legacyOverride stays empty.
    return support::Failure<IoError>{base.error()};
  }

  for (const std::string& name : list_pack_names(dir)) {
    auto content = read_bounded(dir / kPacksDir / name, kPackLimit);
    // One unreadable pack is skipped and does not fail the snapshot.
    if (content.ok()) snap.externalPacks.push_back(ExternalPackFile{name, std::move(content.value())});
  }

  // Taken after read, so it covers a companion.json that was seeded just now.
  auto stamp = composite_stamp(dir);
  if (!stamp.ok()) return support::Failure<IoError>{stamp.error()};
  snap.stamp = std::move(stamp.value());
  snap.configDir = lossy_path_text(dir);
  return snap;
}

std::string lossy_path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  if (support::is_valid_utf8(raw)) return raw;
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto lead = static_cast<unsigned char>(raw[i]);
    // The lead byte gives the length: 0xE2 >> 4 is 0xE, so 3; a stray 0x80 matches nothing and
    // gives 0.
    const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (len > 0 && i + len <= raw.size() && support::is_valid_utf8(std::string_view(raw).substr(i, len))) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // One byte at a time: a path ending in the cut-off pair E2 82 yields two U+FFFD.
      ++i;
    }
  }
  return out;
}

}  // namespace kivo::companion_config
