/*
 * Turns perch records into the names and JSON the pages read, writing an absent text as an
 * explicit null so that its key is still present.
 */
#include "perch/perch_records.hpp"

namespace kivo::window_perch {

std::string_view rim_source_name(RimSource source) {
  return source == RimSource::SideRim ? "side_rim" : "input_box";
}

json::Value to_json(const PerchSettingsStatus& s) {
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); };
  return json::Value::object({{"autoPerchEnabled", s.autoPerchEnabled},
                              {"accessibilityTrusted", s.accessibilityTrusted},
                              {"currentlyPerched", s.currentlyPerched},
                              {"targetApp", text_or_null(s.targetApp)},
                              {"targetSource", text_or_null(s.targetSource)}});
}

// Auto-perch reads as on, matching the struct's default, while the other fields report nothing
// granted or perched.
PerchSettingsStatus unavailable_perch_status() { return PerchSettingsStatus{true, false, false, {}, {}}; }

}  // namespace kivo::window_perch
