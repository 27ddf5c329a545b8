/*
 * Turns the panel's bounds into a small JSON text and back, and moves that text to and from disk.
 * Reading is strict: size, syntax, types, duplicates and missing keys are all checked before a
 * bounds value is built, so a caller gets either a complete result or an error message. Writing
 * goes through a temporary file that is then published under the final name.
 */
#include "shell/optimizer_bounds_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "support/files.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace kivo::lib {
namespace {

// JSON has no form for NaN or infinity, so such a value is written as 0 and the file stays
// parseable.
std::string number(double v) { return json::format_double(std::isfinite(v) ? v : 0.0); }

}  // namespace

std::string serialize_bounds(const OptimizerWindowBounds& b) {
  std::string out = "{\n";
  out += "  \"logicalX\": " + number(b.x) + ",\n";
  out += "  \"logicalY\": " + number(b.y) + ",\n";
  out += "  \"logicalW\": " + number(b.width) + ",\n";
  out += std::string("  \"customized\": ") + (b.customized ? "true" : "false") + "\n";
  out += "}";
  return out;
}

support::Result<OptimizerWindowBounds> parse_bounds(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return support::fail(parsed.error().message);
  const json::Value& root = parsed.value();
  if (!root.is_object()) return support::fail(std::string("the bounds file is not a JSON object"));

  static constexpr std::array<std::string_view, 3> kCoordinates{"logicalX", "logicalY", "logicalW"};
  // Empty optionals tell a key not yet seen from one whose value is 0, which serves both the
  // duplicate check in the loop and the missing-key check after it.
  std::array<std::optional<double>, 3> coordinates;
  std::optional<bool> customized;
  for (const auto& member : root.as_object()) {
    const std::string& key = member.key;
    const json::Value& value = member.value;
    if (key == "customized") {
      if (customized) return support::fail("duplicate key `customized`");
      if (!value.is_bool()) return support::fail(std::string("`customized` must be a boolean"));
      customized = value.as_bool();
      continue;
    }
    // A key matching none of the names passes through this loop without effect.
    for (std::size_t i = 0; i < kCoordinates.size(); ++i) {
      if (key != kCoordinates[i]) continue;
      if (coordinates[i]) return support::fail("duplicate key `" + key + "`");
      if (!value.is_number() || !std::isfinite(value.as_double()))
        return support::fail("`" + key + "` must be a finite number");
      coordinates[i] = value.as_double();
    }
  }
  for (std::size_t i = 0; i < kCoordinates.size(); ++i)
    if (!coordinates[i]) return support::fail("missing key `" + std::string(kCoordinates[i]) + "`");
  if (!customized) return support::fail(std::string("missing key `customized`"));

  OptimizerWindowBounds b;
  b.x = *coordinates[0];
  b.y = *coordinates[1];
  // A stored width of 200 becomes 340, while 500 stays as it is. The fields not set here keep the
  // defaults of OptimizerWindowBounds.
  b.width = std::max(*coordinates[2], kPanelMinWidth);
  b.customized = *customized;
  return b;
}

support::Result<OptimizerWindowBounds> read_bounds_file(const std::filesystem::path& path) {
  auto text = support::read_own_file_bounded(path, kBoundsFileMaxBytes);
  // Setting the file aside does not turn the failure into a success: the caller still gets the
  // read error and has no bounds to apply.
  if (!text.ok()) {
    // Kept under a name of its own rather than replaced by the next save without a word.
    if (support::is_unusable_own_file(text.error()))
      (void)support::set_aside_unreadable(path, ", and the panel opens beside the pet");
    return support::fail(text.error().message());
  }
  return parse_bounds(text.value());
}

support::Status<> write_bounds_file(const std::filesystem::path& path, const OptimizerWindowBounds& bounds) {
  // A failure here is not reported by itself; the outcome returned is that of the publish step
  // below.
  if (path.has_parent_path()) (void)support::make_private_directory(path.parent_path());
  support::PublishOptions options;
  options.temp_stem = std::string(kBoundsTempStem);
  // Read and write for the owner only.
  options.mode = 0600;
  auto written = support::publish_atomically(path, serialize_bounds(bounds), options);
  if (!written.ok()) return support::fail(written.error().message());
  return support::Done{};
}

}  // namespace kivo::lib
