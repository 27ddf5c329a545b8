/*
 * Converts the preferences record to and from JSON by wrapping the table-driven record codec.
 * Around it, decoding supplies a missing install id, and both directions sort the profile's keys.
 */
#include "settings/preferences_json.hpp"

#include <algorithm>

#include "settings/sorted_json.hpp"

#include "support/json_writer.hpp"

namespace kivo::user_settings {

json::Value canonical_profile(const json::Value& v) { return settings_json::with_sorted_keys(v); }

json::Result<StoredUserPreferences> read_preferences(const json::Value& v) { return json::decode<StoredUserPreferences>(v); }

std::string to_compact_json(const StoredUserPreferences& prefs) { return json::write(json::encode(prefs)); }
std::string to_pretty_json(const StoredUserPreferences& prefs) { return json::write_pretty(json::encode(prefs)); }

}  // namespace kivo::user_settings

namespace kivo::json {

void Codec<user_settings::StoredUserPreferences>::decode(const Value& v, S& out) {
  S result;
  Base::decode(v, result);
  bool has_id = false;
  if (v.is_object()) {
    has_id = std::any_of(v.as_object().begin(), v.as_object().end(),
                         [](const Member& m) { return m.key == "installClientId"; });
  } else if (v.is_array()) {
    // The array form goes by position and installClientId is the tenth field of the table: 10
    // elements include it, 9 do not. Moving that field means changing this number.
    has_id = v.as_array().size() >= 10;
  }
  // Generated only for a missing key, never for a given one, however odd.
  if (!has_id) result.installClientId = user_settings::generate_install_client_id();
  result.clientProfile = user_settings::canonical_profile(result.clientProfile);
  out = std::move(result);
}

Value Codec<user_settings::StoredUserPreferences>::encode(const S& prefs) {
  Value v = Base::encode(prefs);
  // Sorted again here because the profile may have gained keys in memory since it was decoded.
  v.set("clientProfile", user_settings::canonical_profile(prefs.clientProfile));
  return v;
}

}  // namespace kivo::json
