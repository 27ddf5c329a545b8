/*
 * Takes the layer of the first own window at the point, then lets the first visible window there
 * on that layer or above decide by its owner.
 */
#include "companion/occlusion.hpp"

namespace kivo::companion_activity {
namespace {

// The designed-for desktop puts the pet on the floating level.
constexpr int kPetLayer = 25;
constexpr double kInvisibleAlpha = 0.05;

}  // namespace

bool is_pet_unoccluded_at_point(platform::Workspace& workspace, int own_pid, double x, double y) {
  const auto windows = workspace.on_screen_windows();
  int pet_layer = kPetLayer;
  for (const auto& w : windows) {
    if (w.owner_pid == own_pid && w.bounds.contains(x, y)) {
      pet_layer = w.layer;
      break;
    }
  }
  for (const auto& w : windows) {
    // With the pet on 25, a window on 0 is skipped.
    if (!w.bounds.contains(x, y) || w.layer < pet_layer) continue;
    if (w.alpha && *w.alpha < kInvisibleAlpha) continue;
    return w.owner_pid == own_pid;
  }
  return true;
}

}  // namespace kivo::companion_activity
