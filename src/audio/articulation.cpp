/*
 * Turns MIDI notes into layers by clamping them to an instrument's range and using the distance
 * from its lowest note as the variant index.
 */
#include "audio/articulation.hpp"

#include <algorithm>

namespace kivo::audio_engine {

// Clamping first keeps the unsigned index from wrapping: MIDI 20 becomes 36, index 0.
ArticulationLayer piano_layer(int midi, float gain) {
  const int note = std::clamp(midi, kPianoLowMidi, kPianoHighMidi);
  return {LayerKind::Piano, static_cast<unsigned>(note - kPianoLowMidi), 1.0f, gain};
}

ArticulationLayer music_box_layer(int midi, float gain) {
  const int note = std::clamp(midi, kMusicBoxLowMidi, kMusicBoxHighMidi);
  return {LayerKind::MusicBox, static_cast<unsigned>(note - kMusicBoxLowMidi), 1.0f, gain};
}

// Whole octaves preserve the note name: 90 becomes 78, and 50 becomes 62.
int fold_into_music_box(int midi) {
  while (midi < 60) midi += 12;
  while (midi > kMusicBoxHighMidi) midi -= 12;
  return midi;
}

}  // namespace kivo::audio_engine
