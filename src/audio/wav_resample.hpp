#pragma once
// Pitch shifting of PCM16 mono WAV clips, used to grow a few recorded notes into chromatic sets.
#include <cstdint>
#include <span>
#include <vector>

#include "audio/sound_clips.hpp"

namespace kivo::audio_engine {

using WavBytes = std::vector<std::uint8_t>;

// Plays the clip `ratio` times faster (higher by log2(ratio) octaves), at most 0.38 s long,
// with faded, zero-mean, zero-ended output. Input that is not a 44-byte-header PCM 16-bit mono
// WAV at a sane rate, or a ratio that is not a positive finite number, comes back unchanged.
WavBytes resample_pcm16_wav_by_pitch_ratio(WavView wav, double ratio);

// The note from the nearest root (ties to the lower root), shifted by the ratio 2^(d/12).
WavBytes build_chromatic_wav(int midi, std::span<const int> roots, std::span<const WavView> root_clips);
WavBytes build_piano_chromatic_wav(int midi, std::span<const WavView, 6> piano_roots);
WavBytes build_music_box_chromatic_wav(int midi, std::span<const WavView, 4> music_box_roots);

// True for the header the resampler can work with.
bool is_usable_pcm16_mono_wav(WavView wav);

}  // namespace kivo::audio_engine
