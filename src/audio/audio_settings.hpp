#pragma once
// The user's sound configuration and the two enumerations inside it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kivo::audio_engine {

enum class TypingToneMode : std::uint8_t { Pebble = 0, Piano = 1, MusicBox = 2, ChordFlow = 3 };

enum class PianoPieceId : std::uint8_t {
  FurElise = 0,
  TurkishMarch = 1,
  MinuetInG = 2,
  SpringVivaldi = 3,
  LaCampanella = 4,
  Moonlight = 5,
  ClairDeLune = 6,
  ChopinNocturne = 7,
  GymnopedieNo1 = 8,
  Traumerei = 9,
  CanonInD = 10,
  SwanLake = 11,
  Liebestraum = 12,
  Greensleeves = 13,
  OdeToJoy = 14,
  HungarianDance5 = 15,
  TwinkleVariations = 16,
  AutoCycle = 17,
};

inline constexpr unsigned kPieceCount = 17;  // pieces with a score; AutoCycle has none

std::string_view name_of(TypingToneMode mode);
std::string_view name_of(PianoPieceId piece);
// Exact JSON names, no trimming.
std::optional<TypingToneMode> tone_mode_from_exact(std::string_view name);
std::optional<PianoPieceId> piece_from_exact(std::string_view name);
// Free text from the pages: surrounding Unicode white space is ignored, case is not.
std::optional<TypingToneMode> tone_mode_from_name(std::string_view text);
std::optional<PianoPieceId> piece_from_name(std::string_view text);

inline constexpr float kDefaultTypingVolume = 0.42f;
inline constexpr float kDefaultInteractionVolume = 0.58f;

struct AudioSettings {
  bool enabled = true;
  bool typingSoundEnabled = true;
  bool streamSoundEnabled = false;  // stored only; nothing sounds from it
  TypingToneMode typingToneMode = TypingToneMode::Pebble;
  PianoPieceId pianoPiece = PianoPieceId::FurElise;
  float typingVolume = kDefaultTypingVolume;
  float interactionVolume = kDefaultInteractionVolume;

  bool operator==(const AudioSettings&) const = default;
};

// Non-finite volumes take their defaults, the rest are clamped to [0, 1].
AudioSettings sanitize_volumes(AudioSettings settings);

// Keys in the fixed order; volumes in the shortest form that reads back as the same float.
nlohmann::ordered_json audio_settings_to_json(const AudioSettings& settings);

struct AudioSettingsRead {
  std::optional<AudioSettings> settings;
  std::string error;  // set when settings is empty
};
// Strict: wrong types and unknown enumeration names reject the whole record; missing keys take
// defaults, unknown keys are ignored; an array of at most seven values is read positionally.
// No clamping here.
AudioSettingsRead audio_settings_from_json(const nlohmann::json& value);

}  // namespace kivo::audio_engine
