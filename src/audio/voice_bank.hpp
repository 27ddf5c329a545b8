#pragma once
// Pools of players built from WAV clips, and the set of pools of the audio thread.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/articulation.hpp"
#include "audio/sfx_cue.hpp"
#include "audio/sound_clips.hpp"
#include "platform/audio_output.hpp"

namespace kivo::audio_engine {

struct VariantSlot {
  std::vector<std::unique_ptr<platform::AudioPlayer>> voices;  // all hold the same clip
  unsigned next_voice = 0;                                      // rotation
};

class VariantVoiceBank {
 public:
  VariantVoiceBank() = default;
  // One slot per clip, even when none of its players could be made, so that every index keeps
  // its own clip.
  static VariantVoiceBank create(platform::AudioOutput& output, std::span<const WavView> clips,
                                 unsigned voices_per_variant, bool rate_enabled);
  static VariantVoiceBank from_owned_wavs(platform::AudioOutput& output,
                                          const std::vector<std::vector<std::uint8_t>>& wavs,
                                          unsigned voices_per_variant);

  // Volume clamped to [0, 0.9]; rate to [0.5, 1.5] when rate changes are enabled. The index
  // wraps around the number of variants.
  void play_variant(unsigned index, float volume, float rate);
  bool has_voice(unsigned index) const;
  bool has_any_voice() const;
  std::size_t slot_count() const { return slots_.size(); }
  const VariantSlot& slot(std::size_t i) const { return slots_[i]; }

 private:
  std::vector<VariantSlot> slots_;
  bool rate_enabled_ = false;
};

class NativeBank {
 public:
  // Generates the chromatic note sets from the roots and prepares every player.
  static NativeBank build(platform::AudioOutput& output, const SoundClips& clips);

  void dispatch_layer(const ArticulationLayer& layer, float volume);
  // Third, second, then primary; each at master gain × its gain.
  void play_articulation(const Articulation& articulation, float master_gain);
  void play_cue(ClipCue cue, float volume);

  VariantVoiceBank click_bank;
  VariantVoiceBank accent_bank;
  VariantVoiceBank chime_tick_bank;
  VariantVoiceBank music_box_bank;
  VariantVoiceBank piano_bank;
  std::vector<VariantVoiceBank> cue_banks;
};

}  // namespace kivo::audio_engine
