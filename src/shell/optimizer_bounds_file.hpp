#pragma once
// optimizer_bounds.json: the panel's position, width and customized mark across launches.
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/shared_state.hpp"
#include "support/result.hpp"

namespace kivo::lib {

inline constexpr std::string_view kBoundsFileName = "optimizer_bounds.json";
inline constexpr std::string_view kBoundsTempStem = "optimizer_bounds";
// The file holds four members; anything larger is not ours.
inline constexpr std::size_t kBoundsFileMaxBytes = 4096;
inline constexpr double kPanelMinWidth = 340.0;

// Pretty JSON with "logicalX", "logicalY", "logicalW", "customized" in this order, two-space
// indent, no newline at the end.
std::string serialize_bounds(const OptimizerWindowBounds& bounds);

// One JSON object holding each of the four keys exactly once with the right types (other keys are
// skipped). The result has the default content height and no last size or position; a width below
// the panel's minimum is raised to it.
support::Result<OptimizerWindowBounds> parse_bounds(std::string_view text);

// Reads and parses the file (at most kBoundsFileMaxBytes). One of the user's that cannot be read
// (mode 0000, too large, not a regular file) is set aside first (support::set_aside_unreadable).
support::Result<OptimizerWindowBounds> read_bounds_file(const std::filesystem::path& path);

// Creates the parent directory and replaces the file atomically.
support::Status<> write_bounds_file(const std::filesystem::path& path, const OptimizerWindowBounds& bounds);

}  // namespace kivo::lib
