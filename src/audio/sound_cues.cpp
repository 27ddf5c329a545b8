/*
 * Chooses the layers for the magic sounds and for the short previews of each typing tone mode.
 * Piano and music-box previews take their notes from the piece's score; the other modes use fixed
 * patterns of four.
 */
#include "audio/sound_cues.hpp"

#include <algorithm>

#include "audio/repertoire.hpp"

namespace kivo::audio_engine {
namespace {

// The notes a piano or music-box preview walks through.
std::span<const score_sequencer::NoteEvent> preview_steps(PianoPieceId piece) {
  const auto& score = score_sequencer::score_of(piece);
  // Steps 6 to 11 are used, which needs at least 12 steps in the score.
  if (piece == PianoPieceId::Moonlight && score.size() > 11)  // skip the opening bass to the melody
    return std::span(score).subspan(6, 6);
  return std::span(score).first(std::min<std::size_t>(score.size(), 6));
}

}  // namespace

Articulation magic_suggest_articulation() {
  return Articulation{music_box_layer(79, 0.56f), music_box_layer(72, 0.34f), std::nullopt};
}

Articulation magic_chime_articulation(std::uint8_t index) {
  // The mask wraps the index to 0..3, and the second argument below rises with it: 0.58, 0.64,
  // 0.70, 0.76. The last note also gets a chime tick.
  const unsigned i = index & 3u;
  Articulation a{music_box_layer(std::min(MAGIC_CHIME_NOTES[i], 84), 0.58f + 0.06f * static_cast<float>(i)),
                 std::nullopt, std::nullopt};
  if (i == 3) a.second = ArticulationLayer{LayerKind::ChimeTick, 0, 1.02f, 0.48f};
  return a;
}

Articulation build_mode_preview_articulation(TypingToneMode mode, PianoPieceId piece, std::uint8_t index) {
  const unsigned j = index % 4u;
  switch (mode) {
    case TypingToneMode::Pebble: {
      // The rate climbs from 0.985 to 1.021 over the four notes, which use clicks 0, 2 and 4 and
      // then accent click 0.
      const float rate = 0.985f + 0.012f * static_cast<float>(j);
      const ArticulationLayer layer = j < 3 ? ArticulationLayer{LayerKind::Click, 2 * j, rate, 0.96f}
                                            : ArticulationLayer{LayerKind::AccentClick, 0, rate, 0.96f};
      return Articulation{layer, std::nullopt, std::nullopt};
    }
    case TypingToneMode::Piano:
    case TypingToneMode::MusicBox: {
      const auto steps = preview_steps(piece);
      // An empty score falls back to note 60; the return also keeps the modulo below from dividing
      // by zero.
      if (steps.empty()) return Articulation{piano_layer(60, 1.0f), std::nullopt, std::nullopt};
      const auto& step = steps[index % steps.size()];
      const float v0 = step.velocities.empty() ? 1.0f : step.velocities[0];
      if (mode == TypingToneMode::MusicBox)
        return Articulation{music_box_layer(fold_into_music_box(step.notes[0]), v0 * 1.02f), std::nullopt, std::nullopt};
      Articulation a{piano_layer(step.notes[0], v0 * 1.04f), std::nullopt, std::nullopt};
      // At most two notes of a step are heard in the preview; a third is left out.
      if (step.notes.size() >= 2) a.second = piano_layer(step.notes[1], 0.52f);
      return a;
    }
    case TypingToneMode::ChordFlow: {
      // Clicks 0, 2, 4, then 0 again, layered quietly under the music-box note.
      const unsigned click = j < 3 ? 2 * j : 0;
      return Articulation{music_box_layer(std::min(CHORD_FLOW_PREVIEW_NOTES[j], 84), 0.95f),
                          ArticulationLayer{LayerKind::Click, click, 1.0f, 0.32f}, std::nullopt};
    }
  }
  return Articulation{};
}

// The first value agrees with the patterns above: up to six score steps, or four fixed notes
// before the index wraps.
PreviewShape preview_shape(TypingToneMode mode) {
  if (mode == TypingToneMode::Piano || mode == TypingToneMode::MusicBox) return {6, std::chrono::milliseconds(108)};
  return {4, std::chrono::milliseconds(88)};
}

}  // namespace kivo::audio_engine
