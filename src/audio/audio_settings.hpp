#pragma once
// The user's sound configuration and the two enumerations inside it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

inline constexpr std::array<std::string_view, 4> kToneModeNames = {"pebble", "piano", "music_box", "chord_flow"};
inline constexpr std::array<std::string_view, 18> kPianoPieceNames = {
    "fur_elise",      "turkish_march",  "minuet_in_g",     "spring_vivaldi",   "la_campanella",
    "moonlight",      "clair_de_lune",  "chopin_nocturne", "gymnopedie_no1",   "traumerei",
    "canon_in_d",     "swan_lake",      "liebestraum",     "greensleeves",     "ode_to_joy",
    "hungarian_dance_5", "twinkle_variations", "auto_cycle"};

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

}  // namespace kivo::audio_engine
