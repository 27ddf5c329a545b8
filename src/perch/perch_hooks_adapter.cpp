/*
 * Carries positions and drag results from the controller's structs over to those of the companion
 * activity, so neither side needs the other's types. An absent position stays absent.
 */
#include "perch/perch_hooks_adapter.hpp"

namespace kivo::window_perch {
namespace {

companion_activity::PetPoint pet_point(ScreenPoint p) { return companion_activity::PetPoint{p.x, p.y}; }

}  // namespace

std::optional<companion_activity::PetPoint> ControllerPerch::position() const {
  auto p = pc_.position();
  if (!p) return std::nullopt;
  return pet_point(*p);
}

companion_activity::DragMoveResult ControllerPerch::on_drag_move_constrained(support::Instant now, double x,
                                                                             double y) {
  const RimDragMove m = pc_.on_drag_move_constrained(now, x, y);
  // The fields are filled by position, and the last three are all flags, so a changed order in
  // either struct would compile and silently swap their meanings.
  return companion_activity::DragMoveResult{pet_point({m.x, m.y}), m.on_rim, m.rim_started, m.free};
}

companion_activity::DragReleaseResult ControllerPerch::on_drag_release_constrained(support::Instant now, double x,
                                                                                   double y) {
  const DragRelease r = pc_.on_drag_release_constrained(now, x, y);
  return companion_activity::DragReleaseResult{pet_point({r.x, r.y}), r.perched};
}

std::optional<companion_activity::PetPoint> ControllerPerch::step_flight(double dt) {
  auto p = pc_.step_flight(dt);
  if (!p) return std::nullopt;
  return pet_point(*p);
}

}  // namespace kivo::window_perch
