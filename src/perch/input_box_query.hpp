#pragma once
// The input surface the user works in, inside the frontmost foreign application's tree: candidates
// from the focused element (or the composer around it), the element under the user's click or the
// pointer, a search below the focused element and a search of the window; each grown to its outer
// card and scored, the winner remembered for the fast path.
#include <cstdint>
#include <optional>
#include <set>

#include "perch/ax_reader.hpp"
#include "perch/cached_composer.hpp"
#include "perch/perch_records.hpp"
#include "perch/surface_target.hpp"

namespace kivo::window_perch {

struct InputBoxQueryResult {
  std::optional<ComposerSurface> surface;
  std::uint8_t score = 0;
  bool focus_on_control = false;
  bool ime_composing = false;
  bool definite_no = false;  // a secure text field was met
};

struct InputBoxQuery {
  std::int32_t pid = 0;
  std::uint32_t window_number = 0;
  Rect window;
  std::optional<ScreenPoint> click;
  bool rescan = false;
  std::set<std::int32_t>* found_composer_pids = nullptr;
};

InputBoxQueryResult query_focused_input_box(const AxReader& r, PerchAxState& state, const InputBoxQuery& query);

}  // namespace kivo::window_perch
