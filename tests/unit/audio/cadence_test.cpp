/*
 * Feeds typing strikes with made-up times to a cadence tracker and checks whether a strike sounds,
 * which layers it gets and what state it leaves behind. The tests pass the time of a strike into
 * evaluate_strike_ext, so no real clock, thread or audio device takes part. An empty result means
 * silence; otherwise the articulation has a primary layer and up to two more. The tracker carries
 * rhythm, chord and score position from strike to strike, so the order and spacing of the calls
 * decide the outcome.
 */
#include <gtest/gtest.h>

#include <set>

#include "audio/repertoire.hpp"
#include "audio/typing_cadence.hpp"

using namespace kivo::audio_engine;
using namespace std::chrono_literals;

namespace {

// Starting 1000 s after the clock's epoch leaves room for times before t0, such as the t0 - 2500ms
// used for a past note.
const Instant t0 = Instant{} + 1000s;

// Fields not set here keep their defaults, so the tests also rely on the default settings letting
// strikes sound.
AudioSettings mode_settings(TypingToneMode mode, PianoPieceId piece = PianoPieceId::FurElise) {
  AudioSettings s;
  s.typingToneMode = mode;
  s.pianoPiece = piece;
  return s;
}

// The primary layer is always there; has_value() adds 0 or 1 for the others, so the result runs
// from 1 to 3.
std::size_t layer_count(const Articulation& a) { return 1 + a.second.has_value() + a.third.has_value(); }

}  // namespace

// With state 0 and sequence 0 the first draw mixes nothing into the state, so three draws must
// give the plain generator's output for seed 0.
TEST(SplitMix, DrawsFollowTheGenerator) {
  TypingCadenceTracker t;
  t.rng_state = 0;
  EXPECT_EQ(t.first_draw(0), 0xE220A8397B1DCDAFULL);  // the generator's published first outputs
  EXPECT_EQ(t.next_draw(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(t.next_draw(), 0x06C45D188009454FULL);

  TypingCadenceTracker u;
  // The sequence number times gamma is XORed into a fresh tracker's state, then one gamma step is
  // added. The tracker keeps this unmixed sum, and split_mix of it is the value drawn.
  const std::uint64_t expected_state = (0xFC8199E0201B8803ULL ^ (5 * kSplitMixGamma)) + kSplitMixGamma;
  EXPECT_EQ(u.first_draw(5), split_mix(expected_state));
  EXPECT_EQ(u.rng_state, expected_state);
}

// The volume floor itself is silent: 0.001 gives no sound. A disabled companion mutes desktop keys
// but not keys struck in the local panel.
TEST(TypingCadence, GatesSilenceEveryMode) {
  struct Case {
    const char* what;
    bool enabled, typing;
    float volume;
    bool companion, local, sounds;
  } cases[] = {
      {"all on", true, true, 0.42f, true, false, true},
      {"sound off", false, true, 0.42f, true, false, false},
      {"typing sound off", true, false, 0.42f, true, false, false},
      {"volume at the floor", true, true, 0.001f, true, false, false},
      {"companion off, desktop key", true, true, 0.42f, false, false, false},
      {"companion off, panel key", true, true, 0.42f, false, true, true},
  };
  for (auto mode : {TypingToneMode::Pebble, TypingToneMode::Piano, TypingToneMode::MusicBox, TypingToneMode::ChordFlow}) {
    for (const auto& c : cases) {
      // A new tracker per case keeps the debounce out of the way, since all strikes happen at the
      // same instant t0.
      TypingCadenceTracker t;
      AudioSettings s = mode_settings(mode);
      s.enabled = c.enabled;
      s.typingSoundEnabled = c.typing;
      s.typingVolume = c.volume;
      EXPECT_EQ(t.evaluate_strike_ext(false, 1, c.local, s, c.companion, t0).has_value(), c.sounds)
          << c.what << " in " << name_of(mode);
    }
  }
}

// The strike 5 ms later is dropped and leaves the rhythm state alone: last_strike_at stays at t0,
// so the next gap is measured from the accepted strike, and with a single accepted strike there is
// no interval yet.
TEST(TypingCadence, DebounceDropsBounceWithoutMeasuringIt) {
  TypingCadenceTracker t;
  const auto s = mode_settings(TypingToneMode::Pebble);
  ASSERT_TRUE(t.evaluate_strike_ext(false, 1, false, s, true, t0));
  EXPECT_FALSE(t.evaluate_strike_ext(false, 2, false, s, true, t0 + 5ms));
  EXPECT_EQ(t.last_strike_at, t0);
  EXPECT_FALSE(t.last_interval_ms.has_value());
}

// At 60 ms apart the first three strikes sound, then indexes 4, 6 and 8 do while 3, 5, 7 and 9
// stay silent.
TEST(TypingCadence, PebbleFastRunsVoiceEveryOtherStrikeSoftly) {
  TypingCadenceTracker t;
  const auto s = mode_settings(TypingToneMode::Pebble);
  std::vector<bool> voiced;
  for (int i = 0; i < 10; ++i) {
    auto a = t.evaluate_strike_ext(false, 100 + i, false, s, true, t0 + 60ms * i);
    voiced.push_back(a.has_value());
    if (i >= 3 && a) {
      EXPECT_EQ(a->primary.kind, LayerKind::Click);
      EXPECT_NEAR(a->primary.rate, 0.962f, 0.0341f);
      // Faster typing lowers the gain limit. At 425 strikes a minute or more speed is 1, and the
      // limit is 1.09 * 0.84 * 0.47, about 0.43; at 65 or fewer it is about 0.51.
      const float speed = std::clamp((t.strikes_per_minute - 65.0f) / 360.0f, 0.0f, 1.0f);
      EXPECT_LE(a->primary.gain, std::max(0.25f, 1.09f * (1 - 0.16f * speed) * 0.47f + 1e-4f));
    }
  }
  EXPECT_EQ(voiced, (std::vector<bool>{true, true, true, false, true, false, true, false, true, false}));
}

TEST(TypingCadence, ClickVariantsNeverRepeatAndAccentsAlternate) {
  TypingCadenceTracker t;
  const auto s = mode_settings(TypingToneMode::Pebble);
  // Empty optionals compare unequal to any index, so the first click and the first accent pass.
  // The two are tracked apart: clicks on either side of an accent must differ as well.
  std::optional<unsigned> last_click, last_accent;
  int clicks = 0, accents = 0;
  Instant now = t0;
  for (int i = 0; i < 400; ++i) {
    // Gaps run from 130 to 529 ms: i = 10 gives 130 + 370 = 500, and i = 11 wraps round to 137.
    now += std::chrono::milliseconds(130 + (i * 37) % 400);  // uneven typing with short pauses
    auto a = t.evaluate_strike_ext(false, i * 7919ULL, false, s, true, now);
    ASSERT_TRUE(a);
    if (a->primary.kind == LayerKind::Click) {
      EXPECT_NE(last_click, a->primary.index);
      last_click = a->primary.index;
      ++clicks;
    } else {
      ASSERT_EQ(a->primary.kind, LayerKind::AccentClick);
      EXPECT_NE(last_accent, a->primary.index);
      // With just two accent variants, never repeating means strict alternation.
      EXPECT_LT(a->primary.index, 2u);
      last_accent = a->primary.index;
      ++accents;
    }
    EXPECT_GE(a->primary.rate, 0.93f);
    EXPECT_LE(a->primary.rate, 1.07f);
  }
  // Even one accent per 8 strikes would give 50 in 400, so 30 leaves slack.
  EXPECT_GT(accents, 30);  // every 5 to 8 strikes, sooner after a short pause
  EXPECT_GT(clicks, accents);
}

TEST(TypingCadence, ChordFlowRestartsAfterAPauseAndMovesOnEveryTwelveNotes) {
  TypingCadenceTracker t;
  const auto s = mode_settings(TypingToneMode::ChordFlow);
  // Puts the tracker in the middle of chord 2, with its last note 2.5 s ago, so the next strike
  // counts as coming after a pause and must reset both counters.
  t.chord_index = 2;
  t.chord_strikes = 5;
  t.last_voiced_at = t0 - 2500ms;
  t.last_note_at = t0 - 2500ms;
  auto a = t.evaluate_strike_ext(false, 9, false, s, true, t0);
  ASSERT_TRUE(a);
  EXPECT_EQ(t.chord_index, 0u);
  EXPECT_EQ(t.chord_strikes, 0u);
  // Tone index 3 with one step applied (or an accent's own choice), within chord 0.
  const auto& chord = CHORD_FLOW_CHORDS[0];
  EXPECT_NE(std::find(chord.begin(), chord.end(), t.last_chord_note), chord.end());
  EXPECT_EQ(a->primary.kind, LayerKind::MusicBox);
  ASSERT_TRUE(a->second);
  EXPECT_EQ(a->second->kind, LayerKind::Click);

  std::vector<unsigned> chords;
  Instant now = t0;
  for (int i = 0; i < 48; ++i) {
    // Gaps of 150 ms are wide enough for each strike to count as a note. The restart note left the
    // count at 0, so loop index 11 is the twelfth note and moves the chord.
    now += 150ms;
    ASSERT_TRUE(t.evaluate_strike_ext(false, 50 + i, false, s, true, now));
    chords.push_back(t.chord_index);
  }
  // Notes 12, 24, 36, 48 after the restart move to the next chord, wrapping after chord 3.
  EXPECT_EQ(chords[10], 0u);
  EXPECT_EQ(chords[11], 1u);
  EXPECT_EQ(chords[23], 2u);
  EXPECT_EQ(chords[35], 3u);
  EXPECT_EQ(chords[47], 0u);

  // A strike right after a note only clicks.
  auto click = t.evaluate_strike_ext(false, 999, false, s, true, now + 10ms);
  ASSERT_TRUE(click);
  EXPECT_EQ(click->primary.kind, LayerKind::Click);
  EXPECT_FALSE(click->second);
}

TEST(TypingCadence, PianoHarmonyDependsOnGapAccentAndLastHarmony) {
  // Moonlight: step 7 and 13 are stressed three-note steps, step 11 an unstressed one.
  TypingCadenceTracker t(PianoPieceId::Moonlight);
  const auto s = mode_settings(TypingToneMode::Piano, PianoPieceId::Moonlight);
  const auto& score = kivo::score_sequencer::score_of(PianoPieceId::Moonlight);
  // The layer counts below hold only for these score steps, so the test stops here if the score
  // changes. Steps count from 1 and indexes from 0: step 7 is score[6].
  ASSERT_TRUE(score[6].accent && score[6].notes.size() == 3);
  ASSERT_TRUE(!score[10].accent && score[10].notes.size() == 3);
  ASSERT_TRUE(score[12].accent && score[12].notes.size() == 3);

  Instant now = t0;
  std::vector<std::size_t> layers;
  const std::chrono::milliseconds gaps[] = {0ms, 300ms, 300ms, 300ms, 300ms, 300ms,  // steps 1-6
                                            300ms,                                    // 7: pause
                                            100ms, 50ms, 50ms, 100ms, 100ms, 100ms};  // 8-13
  for (auto gap : gaps) {
    now += gap;
    auto a = t.evaluate_strike_ext(false, 1, false, s, true, now);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->primary.kind, LayerKind::Piano);
    layers.push_back(layer_count(*a));
  }
  // Step 11 comes 300 ms after step 7, and step 13 comes 500 ms after it.
  EXPECT_EQ(layers[6], 3u);   // a stressed step after a pause: all three notes
  EXPECT_EQ(layers[10], 1u);  // unstressed, 100 ms after the last strike
  EXPECT_EQ(layers[12], 2u);  // stressed, 100 ms after, last harmony long enough ago
}

TEST(TypingCadence, MusicBoxFoldsTheMelodyIntoItsRange) {
  // Notes move by whole octaves until they lie within 60 to 84, both ends included: 36 goes up
  // twice to 60, while 85 drops once to 73.
  struct Case {
    int in, out;
  } cases[] = {{48, 60}, {96, 84}, {58, 70}, {60, 60}, {84, 84}, {36, 60}, {85, 73}};
  for (const auto& c : cases) EXPECT_EQ(fold_into_music_box(c.in), c.out) << c.in;

  TypingCadenceTracker t;
  auto a = t.evaluate_strike_ext(false, 1, false, mode_settings(TypingToneMode::MusicBox), true, t0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->primary.kind, LayerKind::MusicBox);
  // The layer index is the note's distance from 55, so note 76 gives 21.
  EXPECT_EQ(a->primary.index, 76u - 55u);  // fur_elise's first note
  EXPECT_FALSE(a->second);
}

TEST(TypingCadence, ModeChangeRestartsThePiece) {
  TypingCadenceTracker t;
  Instant now = t0;
  // The += runs before the call, so the first strike is at t0 + 100ms and the gaps stay at 100 ms
  // across the mode change below.
  for (int i = 0; i < 3; ++i) t.evaluate_strike_ext(false, 1, false, mode_settings(TypingToneMode::Piano), true, now += 100ms);
  EXPECT_EQ(t.sequencer.cursor(), 3u);
  auto a = t.evaluate_strike_ext(false, 1, false, mode_settings(TypingToneMode::MusicBox), true, now += 100ms);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->primary.index, 76u - 55u);
  // The cursor counts the steps already taken: the strike that changes the mode starts over, plays
  // the first note and leaves the cursor at 1 instead of 4.
  EXPECT_EQ(t.sequencer.cursor(), 1u);
}
