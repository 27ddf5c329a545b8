#pragma once
// Pure geometry of a perch: the usable span of a box's rim and the ratio along it that the
// per-application rim positions store, and the pet's body zone around a perch point.
#include "perch/perch_records.hpp"

namespace kivo::window_perch {

// Where the pet's anchor may slide on a box's rim. Margins keep the pet clear of the corners
// (wider on wide boxes); a narrow box leaves only its centre.
struct RimSpan {
  double low = 0;
  double high = 0;
};

RimSpan rim_span(const InputBox& box);
// The anchor's place in the span, 0..1.
double rim_ratio(const RimSpan& span, double anchor_x);
// The anchor for a stored ratio (clamped to 0..1 and into the span).
double rim_anchor(const RimSpan& span, double ratio);

// Whether a screen point lands on the pet's drawn body when it stands at the perch point; a point
// with a coordinate that is not a number never does.
bool hits_pet_body(ScreenPoint perch, ScreenPoint p);

}  // namespace kivo::window_perch
