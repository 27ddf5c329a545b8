/*
 * Builds pools of ready players from clips and plays sound layers through them. NativeBank::build
 * first generates the chromatic notes, then fills one bank per sound family; play_articulation
 * later splits a sound into layers, dispatch_layer picks the bank, and play_variant picks and
 * starts a player. A slot's position is its meaning, so slots are kept even when they are empty.
 * build has to run before anything can sound, as default banks have no slots.
 */
#include "audio/voice_bank.hpp"

#include <algorithm>

#include "audio/wav_resample.hpp"

namespace kivo::audio_engine {
namespace {

// Players that could not be created are skipped, so a slot may hold fewer voices than asked for,
// or none.
VariantSlot make_slot(platform::AudioOutput& output, WavView clip, unsigned voices, bool rate_enabled) {
  VariantSlot slot;
  if (clip.empty()) return slot;
  for (auto& created : output.create_players(clip, rate_enabled, voices)) {
    if (!created.player || !created.error.empty()) continue;
    created.player->prepare();
    slot.voices.push_back(std::move(created.player));
  }
  return slot;
}

}  // namespace

VariantVoiceBank VariantVoiceBank::create(platform::AudioOutput& output, std::span<const WavView> clips,
                                          unsigned voices_per_variant, bool rate_enabled) {
  VariantVoiceBank bank;
  bank.rate_enabled_ = rate_enabled;
  bank.slots_.reserve(clips.size());
  for (WavView clip : clips) bank.slots_.push_back(make_slot(output, clip, voices_per_variant, rate_enabled));
  return bank;
}

VariantVoiceBank VariantVoiceBank::from_owned_wavs(platform::AudioOutput& output,
                                                   const std::vector<std::vector<std::uint8_t>>& wavs,
                                                   unsigned voices_per_variant) {
  // The views only borrow the buffers, so wavs must outlive this call.
  std::vector<WavView> views(wavs.begin(), wavs.end());
  return create(output, views, voices_per_variant, false);
}

// Wraps the index just as play_variant does, so both speak of the same slot.
bool VariantVoiceBank::has_voice(unsigned index) const {
  return !slots_.empty() && !slots_[index % slots_.size()].voices.empty();
}

bool VariantVoiceBank::has_any_voice() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const VariantSlot& s) { return !s.voices.empty(); });
}

void VariantVoiceBank::play_variant(unsigned index, float volume, float rate) {
  if (slots_.empty()) return;
  VariantSlot& slot = slots_[index % slots_.size()];
  if (slot.voices.empty()) return;
  // Rotating through the voices lets earlier sounds ring on under a new one. With three voices,
  // the fourth quick strike takes the first player again and cuts it off.
  platform::AudioPlayer& voice = *slot.voices[slot.next_voice % slot.voices.size()];
  ++slot.next_voice;
  voice.set_volume(std::clamp(volume, 0.0f, 0.9f));
  if (rate_enabled_) voice.set_rate(std::clamp(rate, 0.5f, 1.5f));
  // The player may have been used before, so it is rewound before it starts.
  voice.set_current_time(0.0);
  voice.play();
}

NativeBank NativeBank::build(platform::AudioOutput& output, const SoundClips& clips) {
  std::vector<std::vector<std::uint8_t>> piano;
  std::vector<std::vector<std::uint8_t>> music_box;
  // Notes are added from low to high without gaps, which makes the slot index the MIDI note minus
  // the low end. A note that fails to build must still add its empty buffer, or all higher notes
  // would shift.
  for (int midi = kPianoLowMidi; midi <= kPianoHighMidi; ++midi)
    piano.push_back(build_piano_chromatic_wav(midi, clips.piano_roots));
  for (int midi = kMusicBoxLowMidi; midi <= kMusicBoxHighMidi; ++midi)
    music_box.push_back(build_music_box_chromatic_wav(midi, clips.music_box_roots));

  NativeBank bank;
  bank.click_bank = VariantVoiceBank::create(output, clips.clicks, 3, true);
  bank.accent_bank = VariantVoiceBank::create(output, clips.accents, 2, true);
  bank.chime_tick_bank = VariantVoiceBank::create(output, std::span<const WavView>(&clips.chime_tick, 1), 2, true);
  bank.music_box_bank = VariantVoiceBank::from_owned_wavs(output, music_box, 2);
  bank.piano_bank = VariantVoiceBank::from_owned_wavs(output, piano, 3);
  // Cue banks follow the order of clips.cues, and play_cue indexes them by the enum value, so the
  // two orders must agree.
  for (WavView cue : clips.cues)
    bank.cue_banks.push_back(VariantVoiceBank::create(output, std::span<const WavView>(&cue, 1), 2, false));
  return bank;  // the generated buffers go here; the players keep what they need
}

// Piano and music box layers play at rate 1, as their pitch is already in the generated clips.
void NativeBank::dispatch_layer(const ArticulationLayer& layer, float volume) {
  volume = std::clamp(volume, 0.0f, 0.9f);
  switch (layer.kind) {
    case LayerKind::Click: click_bank.play_variant(layer.index, volume, layer.rate); return;
    case LayerKind::AccentClick: accent_bank.play_variant(layer.index, volume, layer.rate); return;
    case LayerKind::ChimeTick: chime_tick_bank.play_variant(layer.index, volume, layer.rate); return;
    case LayerKind::MusicBox: music_box_bank.play_variant(layer.index, volume, 1.0f); return;
    case LayerKind::Piano: {
      if (piano_bank.has_voice(layer.index)) {
        piano_bank.play_variant(layer.index, volume, 1.0f);
        return;
      }
      // A missing piano note keeps its pitch on the music box, folded into that range.
      const int folded = fold_into_music_box(kPianoLowMidi + static_cast<int>(layer.index));
      const auto mb_index = static_cast<unsigned>(folded - kMusicBoxLowMidi);
      if (music_box_bank.has_voice(mb_index))
        music_box_bank.play_variant(mb_index, volume, 1.0f);
      else
        click_bank.play_variant(layer.index, volume, 1.0f);
      return;
    }
  }
}

// The product can exceed the ceiling: a master gain of 1 and a layer gain of 1.38 end up at 0.9.
void NativeBank::play_articulation(const Articulation& a, float master_gain) {
  if (a.third) dispatch_layer(*a.third, master_gain * a.third->gain);
  if (a.second) dispatch_layer(*a.second, master_gain * a.second->gain);
  dispatch_layer(a.primary, master_gain * a.primary.gain);
}

void NativeBank::play_cue(ClipCue cue, float volume) {
  const auto i = static_cast<std::size_t>(cue);
  // A cue without a bank, as before build, is silent.
  if (i < cue_banks.size()) cue_banks[i].play_variant(0, volume, 1.0f);
}

}  // namespace kivo::audio_engine
