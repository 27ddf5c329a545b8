#pragma once
// The 30 WAV clips every bank is built from, viewed in place (embedded or test-made).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::audio_engine {

using WavView = std::span<const std::uint8_t>;

inline constexpr std::array<int, 6> PIANO_ROOTS = {48, 55, 62, 69, 76, 83};
inline constexpr std::array<int, 4> MUSIC_BOX_ROOTS = {60, 67, 72, 79};

struct SoundClips {
  std::array<WavView, 6> clicks{};
  std::array<WavView, 2> accents{};
  WavView chime_tick{};
  std::array<WavView, 11> cues{};  // in the order of ClipCue
  std::array<WavView, 6> piano_roots{};
  std::array<WavView, 4> music_box_roots{};
};

// File names of the clips, as the sound generator writes them ("click_0.wav", "pet_pat.wav",
// "piano_48.wav", "music_box_60.wav" ...), in the order of the fields above.
std::vector<std::string> sound_clip_file_names();

// Views the 30 files (same order as sound_clip_file_names); a missing file leaves its clip empty.
SoundClips clips_from_files(const std::vector<std::vector<std::uint8_t>>& files);

// The clips linked into the executable (library kivo_audio_clips); all empty when the build had
// no generated sounds.
const SoundClips& embedded_sound_clips();

}  // namespace kivo::audio_engine
