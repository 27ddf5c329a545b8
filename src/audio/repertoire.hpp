#pragma once
// The seventeen piano pieces as step lists: one step is what one key strike plays.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "audio/audio_settings.hpp"

namespace kivo::score_sequencer {

struct NoteEvent {
  std::vector<std::uint8_t> notes;  // melody first, accompaniment below it
  std::vector<float> velocities;    // one per note
  bool accent = false;
  bool operator==(const NoteEvent&) const = default;
};

using Score = std::vector<NoteEvent>;
using FullRepertoire = std::array<Score, audio_engine::kPieceCount>;  // in identifier order

// Built on the first call, shared and read-only afterwards.
const FullRepertoire& full_repertoire();
// The score of a piece; "auto_cycle" has none of its own and maps to "fur_elise".
const Score& score_of(audio_engine::PianoPieceId piece);

// Appends one step; accompaniment velocities are derived from the melody's.
void push_step(Score& steps, std::span<const std::uint8_t> notes, bool accent, float velocity);
void push_step(Score& steps, std::initializer_list<std::uint8_t> notes, bool accent, float velocity);

}  // namespace kivo::score_sequencer
