#include "audio/audio_settings.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "audio/unicode_trim.hpp"

namespace kivo::audio_engine {
namespace {

constexpr std::array<std::string_view, 4> kToneNames = {"pebble", "piano", "music_box", "chord_flow"};
constexpr std::array<std::string_view, 18> kPieceNames = {
    "fur_elise",      "turkish_march",  "minuet_in_g",     "spring_vivaldi",   "la_campanella",
    "moonlight",      "clair_de_lune",  "chopin_nocturne", "gymnopedie_no1",   "traumerei",
    "canon_in_d",     "swan_lake",      "liebestraum",     "greensleeves",     "ode_to_joy",
    "hungarian_dance_5", "twinkle_variations", "auto_cycle"};

constexpr std::array<std::string_view, 7> kKeys = {"enabled",        "typingSoundEnabled",
                                                   "streamSoundEnabled", "typingToneMode",
                                                   "pianoPiece",     "typingVolume",
                                                   "interactionVolume"};

// Nearest double to the shortest decimal that reads back as the same float, so that the
// writer prints 0.42 rather than 0.41999998688697815.
double shortest_float_as_double(float value) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  *res.ptr = '\0';
  return std::strtod(buf, nullptr);
}

float sanitize_one(float value, float fallback) {
  if (!std::isfinite(value)) return fallback;
  return value < 0.f ? 0.f : value > 1.f ? 1.f : value;
}

// An enumeration is a name string, or an object whose single key is the name with value null.
std::optional<std::string> enum_name(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return v.begin().key();
  return std::nullopt;
}

// Applies one key's value; returns an error text or empty.
std::string apply_field(AudioSettings& s, std::size_t key, const nlohmann::json& v) {
  const std::string where(kKeys[key]);
  switch (key) {
    case 0:
    case 1:
    case 2: {
      if (!v.is_boolean()) return "audio." + where + ": expected a boolean";
      bool& field = key == 0 ? s.enabled : key == 1 ? s.typingSoundEnabled : s.streamSoundEnabled;
      field = v.get<bool>();
      return {};
    }
    case 3: {
      const auto name = enum_name(v);
      const auto mode = name ? tone_mode_from_exact(*name) : std::nullopt;
      if (!mode) return "audio." + where + ": unknown tone mode";
      s.typingToneMode = *mode;
      return {};
    }
    case 4: {
      const auto name = enum_name(v);
      const auto piece = name ? piece_from_exact(*name) : std::nullopt;
      if (!piece) return "audio." + where + ": unknown piano piece";
      s.pianoPiece = *piece;
      return {};
    }
    default: {
      if (!v.is_number()) return "audio." + where + ": expected a number";
      float& field = key == 5 ? s.typingVolume : s.interactionVolume;
      field = static_cast<float>(v.get<double>());
      return {};
    }
  }
}

}  // namespace

std::string_view name_of(TypingToneMode mode) { return kToneNames[static_cast<std::size_t>(mode)]; }
std::string_view name_of(PianoPieceId piece) { return kPieceNames[static_cast<std::size_t>(piece)]; }

std::optional<TypingToneMode> tone_mode_from_exact(std::string_view name) {
  for (std::size_t i = 0; i < kToneNames.size(); ++i)
    if (kToneNames[i] == name) return static_cast<TypingToneMode>(i);
  return std::nullopt;
}

std::optional<PianoPieceId> piece_from_exact(std::string_view name) {
  for (std::size_t i = 0; i < kPieceNames.size(); ++i)
    if (kPieceNames[i] == name) return static_cast<PianoPieceId>(i);
  return std::nullopt;
}

std::optional<TypingToneMode> tone_mode_from_name(std::string_view text) {
  return tone_mode_from_exact(trim_unicode_space(text));
}

std::optional<PianoPieceId> piece_from_name(std::string_view text) {
  return piece_from_exact(trim_unicode_space(text));
}

AudioSettings sanitize_volumes(AudioSettings settings) {
  settings.typingVolume = sanitize_one(settings.typingVolume, kDefaultTypingVolume);
  settings.interactionVolume = sanitize_one(settings.interactionVolume, kDefaultInteractionVolume);
  return settings;
}

nlohmann::ordered_json audio_settings_to_json(const AudioSettings& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["enabled"] = s.enabled;
  out["typingSoundEnabled"] = s.typingSoundEnabled;
  out["streamSoundEnabled"] = s.streamSoundEnabled;
  out["typingToneMode"] = std::string(name_of(s.typingToneMode));
  out["pianoPiece"] = std::string(name_of(s.pianoPiece));
  out["typingVolume"] = shortest_float_as_double(s.typingVolume);
  out["interactionVolume"] = shortest_float_as_double(s.interactionVolume);
  return out;
}

AudioSettingsRead audio_settings_from_json(const nlohmann::json& value) {
  AudioSettings s;
  if (value.is_array()) {
    if (value.size() > kKeys.size()) return {std::nullopt, "audio: too many values in the array"};
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto err = apply_field(s, i, value[i]); !err.empty()) return {std::nullopt, err};
    return {s, {}};
  }
  if (!value.is_object()) return {std::nullopt, "audio: expected an object"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const auto it = value.find(std::string(kKeys[i]));
    if (it == value.end()) continue;
    if (auto err = apply_field(s, i, *it); !err.empty()) return {std::nullopt, err};
  }
  return {s, {}};
}

}  // namespace kivo::audio_engine
