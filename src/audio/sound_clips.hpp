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

// File names of the clips, as the sound generator writes them.
std::string click_clip_name(unsigned i);      // "click_0.wav"
std::string accent_clip_name(unsigned i);     // "accent_0.wav"
std::string_view chime_tick_clip_name();      // "chime_tick.wav"
std::string cue_clip_name(unsigned cue);      // "cue_pet_pat.wav"
std::string piano_clip_name(int midi);        // "piano_48.wav"
std::string music_box_clip_name(int midi);    // "music_box_60.wav"

// A pack is a sequence of records "<name>\n<decimal size>\n<bytes>". The clips view into it;
// a missing or malformed record leaves its clip empty (that clip then stays silent).
struct SoundPack {
  struct Entry {
    std::string name;
    WavView bytes;
  };
  std::vector<Entry> entries;
  std::string error;  // first malformed record, if any
};
SoundPack parse_sound_pack(std::span<const std::uint8_t> pack);
SoundClips clips_from_pack(const SoundPack& pack);

// The clips linked into the executable; all empty when the build had no generated sounds.
const SoundClips& embedded_sound_clips();

}  // namespace kivo::audio_engine
