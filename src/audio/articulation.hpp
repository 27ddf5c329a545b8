#pragma once
// One sound for the audio thread: a primary layer and up to two more.
#include <cstdint>
#include <optional>

namespace kivo::audio_engine {

enum class LayerKind : std::uint8_t { Click, AccentClick, ChimeTick, MusicBox, Piano };

inline constexpr int kPianoLowMidi = 36;  // piano variant i is MIDI 36 + i
inline constexpr int kPianoHighMidi = 84;
inline constexpr int kMusicBoxLowMidi = 55;  // music-box variant i is MIDI 55 + i
inline constexpr int kMusicBoxHighMidi = 84;

struct ArticulationLayer {
  LayerKind kind = LayerKind::Click;
  unsigned index = 0;  // variant in the kind's pool
  float rate = 1.0f;   // honoured by the pools with rate changes
  float gain = 1.0f;   // relative to the occasion's master gain
  bool operator==(const ArticulationLayer&) const = default;
};

struct Articulation {
  ArticulationLayer primary;
  std::optional<ArticulationLayer> second;
  std::optional<ArticulationLayer> third;
  bool operator==(const Articulation&) const = default;
};

ArticulationLayer piano_layer(int midi, float gain);     // clamped to the piano's range
ArticulationLayer music_box_layer(int midi, float gain);  // clamped to the music box's range
// Raised by octaves to at least 60, then lowered by octaves to at most 84.
int fold_into_music_box(int midi);

}  // namespace kivo::audio_engine
