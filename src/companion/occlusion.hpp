#pragma once
// Whether the pet is the topmost window at a point, from the on-screen window list: windows below
// the pet's own level and nearly transparent ones do not count; an empty list counts as yes.
#include "platform/workspace.hpp"

namespace kivo::companion_activity {

bool is_pet_unoccluded_at_point(platform::Workspace& workspace, int own_pid, double x, double y);

}  // namespace kivo::companion_activity
