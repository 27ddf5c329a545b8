/*
 * Decides for one key strike which layers sound, at what gain and rate, or that it stays silent.
 * evaluate_strike_ext applies the gates, updates the typing rhythm, draws the shared factors and
 * the accent, then hands over to the routine of the current tone mode. Those routines share the
 * random state and the time marks, so the order of draws and of updates shapes later strikes as
 * well as this one. The rhythm must be measured before the factors are built, because speed and
 * the fast-run test read it.
 */
#include "audio/typing_cadence.hpp"

#include <algorithm>

namespace kivo::audio_engine {
namespace {

// A later time that is equal or earlier gives 0, so a gap is never negative and such a strike
// falls under the 8 ms gate.
float ms_between(Instant earlier, Instant later) {
  if (later <= earlier) return 0.0f;
  return std::chrono::duration<float, std::milli>(later - earlier).count();
}

}  // namespace

// The output mix of SplitMix64. It is a one-to-one mapping, so different states give different
// draws.
std::uint64_t split_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t TypingCadenceTracker::first_draw(std::uint64_t sequence) {
  rng_state = (rng_state ^ (sequence * kSplitMixGamma)) + kSplitMixGamma;
  return split_mix(rng_state);
}

std::uint64_t TypingCadenceTracker::next_draw() {
  rng_state += kSplitMixGamma;
  return split_mix(rng_state);
}

// Factors every mode shares, taken from the first draw of the strike.
struct TypingCadenceTracker::Shared {
  // Runs from -1 to 1 and shifts the playback rate; spread runs from 0 to 1 and varies the gain.
  float jitter;
  float spread;
  float speed;
  float damping;
  float loudness;
  float softness;
  float spread_gain;
  std::optional<float> gap_ms;  // since the last voiced strike
  bool fast_run;
};

// Updates the steady run and the smoothed speed from the time since the last counted strike. The
// first strike has no interval, so it only sets the starting point.
void TypingCadenceTracker::measure_interval(Instant now) {
  if (!last_strike_at) {
    steady_run = 0;
    last_strike_at = now;
    return;
  }
  const float dt = ms_between(*last_strike_at, now);
  // Returns without moving last_strike_at, so near-simultaneous keys merge into one strike: with
  // strikes at 0, 15 and 30 ms the second is skipped and the third measures 30 ms.
  if (dt < 24.0f) return;
  if (dt >= 28.0f && dt <= 110.0f) {
    // A run grows while intervals of 28 to 110 ms stay within 14 ms of the one before. A larger
    // change inside that band starts again at 1, and leaving the band gives 0.
    if (last_interval_ms && std::abs(dt - *last_interval_ms) <= 14.0f)
      steady_run = static_cast<std::uint8_t>(std::min(steady_run + 1, 16));
    else
      steady_run = 1;
  } else {
    steady_run = 0;
  }
  if (dt > 1500.0f) {
    // After a long pause the estimate is pulled towards 75, the fixed point of this formula,
    // instead of taking in the pause itself: 200 becomes 131.25.
    strikes_per_minute = strikes_per_minute * 0.45f + 41.25f;
    strikes_since_accent = 0;
  } else {
    // Moving average with 30% weight on the new interval. At 150 ms the interval counts as 400 per
    // minute, so 80 becomes 120 + 56 = 176. Intervals of 125 ms or less all count as 480.
    strikes_per_minute = 0.3f * std::clamp(60000.0f / std::max(dt, 35.0f), 35.0f, 480.0f) + 0.7f * strikes_per_minute;
  }
  last_interval_ms = dt;
  last_strike_at = now;
}

// Avoids playing the same click twice in a row. The offset k + 1 lies between 1 and 5, so modulo 6
// the alternative can't equal v: v = 4 and k = 2 give 1.
unsigned TypingCadenceTracker::pick_click_variant() {
  const std::uint64_t z = next_draw();
  const auto v = static_cast<unsigned>(z % 6);
  const auto k = static_cast<unsigned>((z >> 12) % 5);
  const unsigned alternative = (v + k + 1) % 6;
  const unsigned variant = last_click_variant == v ? alternative : v;
  last_click_variant = variant;
  return variant;
}

// Returns nothing when the strike is to stay silent. The settings and the 8 ms gate come first and
// leave all state untouched, while a strike dropped later has already counted towards the rhythm.
std::optional<Articulation> TypingCadenceTracker::evaluate_strike_ext(bool perched, std::uint64_t sequence,
                                                                      bool from_local_panel,
                                                                      const AudioSettings& settings,
                                                                      bool companion_active, Instant now) {
  // Written as a negated comparison so that a NaN volume is also treated as silent.
  if (!settings.enabled || !(from_local_panel || companion_active) || !settings.typingSoundEnabled ||
      !(settings.typingVolume > 0.001f))
    return std::nullopt;
  if (last_voiced_at && ms_between(*last_voiced_at, now) < 8.0f) return std::nullopt;

  const TypingToneMode mode = settings.typingToneMode;
  // last_mode starts empty, so the first strike to get here resets the sequencer too.
  if (last_mode != mode) {
    last_mode = mode;
    sequencer.reset();
  }
  measure_interval(now);

  Shared f{};
  f.fast_run = mode == TypingToneMode::Pebble && steady_run > 2;
  if (last_voiced_at) f.gap_ms = ms_between(*last_voiced_at, now);
  // Thins out fast, even typing in Pebble mode. With strikes 50 ms apart the fourth brings
  // steady_run to 3 and is dropped at a gap of 50 ms; the fifth, 100 ms after the last voiced one,
  // sounds, and so on in alternation.
  if (f.fast_run && f.gap_ms && *f.gap_ms < 78.0f) return std::nullopt;

  const std::uint64_t z = first_draw(sequence);
  // Jitter and spread use separate 16-bit fields of one draw, so they vary independently without
  // moving the generator on.
  f.jitter = 2.0f * static_cast<float>((z >> 8) & 0xFFFF) / 65535.0f - 1.0f;
  f.spread = static_cast<float>((z >> 24) & 0xFFFF) / 65535.0f;
  // Speed is 0 up to 65 strikes per minute and 1 from 425, where damping reaches 0.84, so faster
  // typing plays softer.
  f.speed = std::clamp((strikes_per_minute - 65.0f) / 360.0f, 0.0f, 1.0f);
  f.damping = 1.0f - 0.16f * f.speed;
  f.loudness = f.fast_run ? f.damping * 0.47f : f.damping;
  f.softness = perched ? 0.95f : 1.0f;
  f.spread_gain = 0.91f + 0.18f * f.spread;
  // Saturates at 255, since wrapping to 0 would put off an accent that is due.
  strikes_since_accent = static_cast<std::uint8_t>(std::min(strikes_since_accent + 1, 255));

  bool accent = false;
  if (!f.fast_run) {
    const bool short_pause = f.gap_ms && *f.gap_ms >= 270.0f && *f.gap_ms <= 920.0f;
    // An accent falls due after accent_interval strikes, or after three when the typist resumes
    // from a pause of 270 to 920 ms. In a fast run it is held back while the count goes on.
    accent = strikes_since_accent >= accent_interval || (short_pause && strikes_since_accent >= 3);
    if (accent) {
      strikes_since_accent = 0;
      // The next accent comes due after 5 to 8 strikes.
      accent_interval = static_cast<std::uint8_t>(5 + (next_draw() & 3));
    }
  }

  switch (mode) {
    case TypingToneMode::Pebble:
      last_voiced_at = now;
      return pebble(f, accent);
    case TypingToneMode::Piano: return piano(f, settings, now);
    case TypingToneMode::MusicBox: return music_box(f, settings, now);
    case TypingToneMode::ChordFlow: return chord_flow(f, accent, now);
  }
  return std::nullopt;
}

Articulation TypingCadenceTracker::pebble(const Shared& f, bool accent) {
  ArticulationLayer layer;
  float accent_factor = 1.0f;
  if (accent) {
    auto b = static_cast<unsigned>(next_draw() & 1);
    // With two variants this makes accents alternate strictly; the draw decides only the very
    // first one.
    if (last_accent_variant == b) b ^= 1u;
    last_accent_variant = b;
    layer.kind = LayerKind::AccentClick;
    layer.index = b;
    accent_factor = 1.06f;
  } else {
    layer.kind = LayerKind::Click;
    layer.index = pick_click_variant();
  }
  const float base_rate = steady_run < 3 ? 1.0f + 0.022f * f.speed : 0.962f;
  layer.rate = std::clamp(base_rate + 0.034f * f.jitter, 0.93f, 1.07f);
  layer.gain = std::clamp(f.spread_gain * f.softness * f.loudness * accent_factor, 0.25f, 1.25f);
  return Articulation{layer, std::nullopt, std::nullopt};
}

std::optional<Articulation> TypingCadenceTracker::piano(const Shared& f, const AudioSettings& settings, Instant now) {
  auto step = sequencer.on_key_press(settings.pianoPiece, now);
  // A step without notes leaves last_voiced_at alone, so the gap seen by the next strike still
  // runs from the last audible one.
  if (!step || step->notes.empty()) return std::nullopt;
  last_voiced_at = now;
  last_note_at = now;

  // Velocities may be fewer than notes; a missing one counts as 1.
  const auto velocity = [&](std::size_t i) { return i < step->velocities.size() ? step->velocities[i] : 1.0f; };
  Articulation a;
  a.primary = piano_layer(step->notes[0],
                          std::clamp((0.94f + 0.12f * f.spread) * f.softness * f.damping * velocity(0) * 1.08f, 0.3f, 1.38f));

  // With no earlier voiced strike the gap counts as 250 ms, wide enough for full harmony.
  const float g = f.gap_ms.value_or(250.0f);
  const bool recent = last_harmony_at && ms_between(*last_harmony_at, now) < 64.0f;
  const bool long_ago = !last_harmony_at || ms_between(*last_harmony_at, now) >= 145.0f;
  // Harmony thins out as typing speeds up. From a 135 ms gap up to three notes sound. At 100 ms a
  // second note needs an accented step and 145 ms since the last harmony, and plays at 0.78
  // weight. Below 72 ms the first note sounds alone.
  const bool allowed = !recent && (g >= 135.0f || (g >= 72.0f && step->accent && long_ago));
  if (allowed && step->notes.size() >= 2) {
    last_harmony_at = now;
    const float w = g >= 135.0f ? 1.0f : 0.78f;
    a.second = piano_layer(step->notes[1], std::clamp(w * f.softness * f.damping * velocity(1), 0.18f, 0.74f));
    if (g >= 135.0f && step->notes.size() >= 3)
      a.third = piano_layer(step->notes[2], std::clamp(f.softness * f.damping * velocity(2), 0.16f, 0.60f));
  }
  return a;
}

// Plays only the first note of the step, folded into the music box range; further notes are
// ignored.
std::optional<Articulation> TypingCadenceTracker::music_box(const Shared& f, const AudioSettings& settings,
                                                           Instant now) {
  auto step = sequencer.on_key_press(settings.pianoPiece, now);
  if (!step || step->notes.empty()) return std::nullopt;
  last_voiced_at = now;
  last_note_at = now;
  const float v0 = step->velocities.empty() ? 1.0f : step->velocities[0];
  const float gain = std::clamp(f.spread_gain * f.softness * f.damping * v0 * 1.06f, 0.28f, 1.34f);
  return Articulation{music_box_layer(fold_into_music_box(step->notes[0]), gain), std::nullopt, std::nullopt};
}

// Wanders over the tones of a slowly changing chord and puts a quiet click under each note.
Articulation TypingCadenceTracker::chord_flow(const Shared& f, bool accent, Instant now) {
  const bool note_just_played = last_note_at && ms_between(*last_note_at, now) < 16.0f;
  last_voiced_at = now;
  // The gain is a placeholder; both paths below set it.
  ArticulationLayer click{LayerKind::Click, pick_click_variant(), std::clamp(1.0f + 0.03f * f.jitter, 0.95f, 1.05f), 0.0f};
  const float base = f.softness * f.damping * f.spread_gain;
  // Two keys within 16 ms share one note, and the second adds just a click without moving the
  // chord or the walk.
  if (note_just_played) {
    click.gain = std::clamp(base * 0.34f, 0.15f, 0.65f);
    return Articulation{click, std::nullopt, std::nullopt};
  }

  last_note_at = now;
  // Two seconds of silence start the progression afresh. Otherwise the chord moves on at the
  // twelfth counted strike and wraps after the fourth chord.
  if (f.gap_ms && *f.gap_ms >= 2000.0f) {
    chord_strikes = 0;
    chord_index = 0;
    chord_tone_index = 3;
  } else {
    chord_strikes = static_cast<std::uint8_t>(std::min(chord_strikes + 1, 255));
    if (chord_strikes == 12) {
      chord_strikes = 0;
      chord_index = (chord_index + 1) % 4;
    }
  }

  const auto& chord = CHORD_FLOW_CHORDS[chord_index];
  const std::uint64_t z = next_draw();
  int note = 0;
  float factor = 0.92f;
  if (accent) {
    // The accent sounds one of the three lowest tones but parks the walk at index 3 to 5, so the
    // next plain strike sets out from the middle of the chord.
    chord_tone_index = 3 + static_cast<std::int64_t>((z >> 8) % 3);
    note = chord[z % 3];
    factor = 1.04f;
  } else {
    const std::int64_t raw = chord_tone_index + CHORD_FLOW_STEPS[z % 6];
    chord_tone_index = std::clamp<std::int64_t>(raw, 1, 7);
    note = chord[static_cast<std::size_t>(chord_tone_index)];
    if (note == last_chord_note) {
      // Sidesteps a repeated note. Moving up one would leave the table when raw is 7 or more, so
      // the walk drops to 5 there: from index 6 a step of 2 gives raw 8, clamped to 7, then 5 on a
      // repeat.
      chord_tone_index = raw >= 7 ? 5 : chord_tone_index + 1;
      note = chord[static_cast<std::size_t>(chord_tone_index)];
    }
  }
  last_chord_note = note;
  click.gain = std::clamp(base * 0.32f, 0.12f, 0.55f);
  return Articulation{music_box_layer(note, std::clamp(base * factor, 0.25f, 1.25f)), click, std::nullopt};
}

}  // namespace kivo::audio_engine
