#pragma once
// Where the pet window goes once the input surface is known: on top of the box ("input_box"),
// beside it ("side_rim"), or as a last resort inside the window near the top of the screen.
#include <optional>
#include <string>

#include "perch/perch_records.hpp"
#include "platform/geometry.hpp"
#include "platform/workspace.hpp"

namespace kivo::window_perch {

// The composer card: the input box grown to its visible outer card, and a tray stacked on top of it.
struct ComposerSurface {
  std::optional<platform::Rect> upper_tray;
  platform::Rect box;
  bool operator==(const ComposerSurface&) const = default;
};

inline constexpr double kPetRise = 178;  // pet window height above its feet

struct SurfaceTargetRequest {
  std::uint32_t window_number = 0;
  std::string app_name;
  platform::Rect window_bounds;
  bool top_fallback = false;
  bool ime_composing = false;
  std::optional<BoxInWindow> previous_box;
};

// Absent when no placement fits, the box is not finite, or no display holds the anchor.
std::optional<DetectedRimTarget> build_surface_target(platform::Workspace& workspace, const ComposerSurface& surface,
                                                      const SurfaceTargetRequest& request);

}  // namespace kivo::window_perch
