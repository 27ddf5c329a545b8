/*
 * Builds the scores and looks them up by piece. The builders append their steps through push_step,
 * full_repertoire keeps the results in one shared table, and score_of indexes that table.
 */
#include "audio/repertoire.hpp"

#include <algorithm>

#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer {

// The first note keeps the given velocity, the second gets 0.54 of it and later ones 0.42, within
// limits. A velocity of 1.00 over three notes gives 1.00, 0.54, 0.42.
void push_step(Score& steps, std::span<const std::uint8_t> notes, bool accent, float velocity) {
  NoteEvent event;
  event.notes.assign(notes.begin(), notes.end());
  event.velocities.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i == 0)
      event.velocities.push_back(velocity);
    else if (i == 1)
      event.velocities.push_back(std::clamp(0.54f * velocity, 0.26f, 0.70f));
    else
      event.velocities.push_back(std::clamp(0.42f * velocity, 0.20f, 0.56f));
  }
  event.accent = accent;
  steps.push_back(std::move(event));
}

void push_step(Score& steps, std::initializer_list<std::uint8_t> notes, bool accent, float velocity) {
  push_step(steps, std::span<const std::uint8_t>(notes.begin(), notes.size()), accent, velocity);
}

const FullRepertoire& full_repertoire() {
  // A function-local static is initialised once, even with concurrent first calls. The builders
  // must stand in the numeric order of PianoPieceId, because score_of uses that value as the
  // index.
  static const FullRepertoire repertoire = [] {
    using namespace pieces;
    return FullRepertoire{
        build_complete_fur_elise(), build_turkish_march(),  build_minuet_in_g(),
        build_spring_vivaldi(),     build_la_campanella(),  build_complete_moonlight_sonata(),
        build_clair_de_lune(),      build_chopin_nocturne(), build_gymnopedie_no1(),
        build_traumerei(),          build_canon_in_d(),     build_swan_lake(),
        build_liebestraum(),        build_greensleeves(),   build_complete_ode_to_joy(),
        build_hungarian_dance_5(),  build_twinkle_variations(),
    };
  }();
  return repertoire;
}

const Score& score_of(audio_engine::PianoPieceId piece) {
  const auto i = static_cast<std::size_t>(piece);
  return full_repertoire()[i < audio_engine::kPieceCount ? i : 0];
}

}  // namespace kivo::score_sequencer
