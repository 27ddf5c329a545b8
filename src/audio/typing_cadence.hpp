/*
 * Declares the state that links one key strike to the next: time marks, speed estimate, accent
 * count, chord walk and random state. evaluate_strike_ext is the entry point and updates all of
 * it, so one tracker should see the strikes of one typist in time order.
 */
#pragma once
// Turns a key strike into a sound (or silence) following the rhythm of typing.
#include <array>
#include <cstdint>
#include <optional>

#include "audio/articulation.hpp"
#include "audio/audio_settings.hpp"
#include "audio/score_sequencer.hpp"

namespace kivo::audio_engine {

using Instant = score_sequencer::Instant;

// MIDI notes, ascending within each chord, so neighbouring indexes never hold the same note.
inline constexpr std::array<std::array<int, 8>, 4> CHORD_FLOW_CHORDS = {{
    {60, 64, 65, 67, 69, 72, 76, 79},
    {62, 64, 67, 69, 71, 74, 76, 79},
    {59, 62, 64, 67, 71, 74, 76, 79},
    {57, 60, 64, 67, 69, 71, 72, 76},
}};
// Steps of the walk through the chord; they sum to 0, so it has no drift up or down.
inline constexpr std::array<int, 6> CHORD_FLOW_STEPS = {-2, -1, 1, 1, 2, -1};

// Odd, so repeated adding passes through all 64-bit states before one returns.
inline constexpr std::uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15ULL;
std::uint64_t split_mix(std::uint64_t z);

class TypingCadenceTracker {
 public:
  explicit TypingCadenceTracker(PianoPieceId piece = PianoPieceId::FurElise) : sequencer(piece) {}

  std::optional<Articulation> evaluate_strike_ext(bool perched, std::uint64_t sequence, bool from_local_panel,
                                                  const AudioSettings& settings, bool companion_active,
                                                  Instant now);

  // The first draw of a strike mixes in its sequence number; later draws only advance.
  std::uint64_t first_draw(std::uint64_t sequence);
  std::uint64_t next_draw();

  std::optional<unsigned> last_click_variant;
  std::optional<unsigned> last_accent_variant;
  std::optional<float> last_interval_ms;
  // Moves only when a strike sounds, unlike last_strike_at, which also follows strikes that are
  // dropped.
  std::optional<Instant> last_voiced_at;
  std::optional<Instant> last_note_at;
  std::optional<Instant> last_harmony_at;
  std::optional<Instant> last_strike_at;
  score_sequencer::ScoreSequencer sequencer;
  // A fixed start, so fresh trackers give the same numbers for the same order of draw calls.
  std::uint64_t rng_state = 0xFC8199E0201B8803ULL;
  unsigned chord_index = 0;
  // Stays between 1 and 7, which keeps it a valid index into a chord.
  std::int64_t chord_tone_index = 4;
  float strikes_per_minute = 80.0f;
  std::int32_t last_chord_note = 0;
  std::optional<TypingToneMode> last_mode;
  std::uint8_t steady_run = 0;
  std::uint8_t strikes_since_accent = 0;
  std::uint8_t accent_interval = 7;
  std::uint8_t chord_strikes = 0;

 private:
  struct Shared;
  unsigned pick_click_variant();
  void measure_interval(Instant now);
  Articulation pebble(const Shared& f, bool accent);
  std::optional<Articulation> piano(const Shared& f, const AudioSettings& settings, Instant now);
  std::optional<Articulation> music_box(const Shared& f, const AudioSettings& settings, Instant now);
  Articulation chord_flow(const Shared& f, bool accent, Instant now);
};

}  // namespace kivo::audio_engine
