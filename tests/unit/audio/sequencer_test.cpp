/*
 * Feeds the score sequencer made-up instants instead of sleeping, so limits can be tested to the
 * millisecond. An accepted press returns the step under the cursor and moves on; a press too soon
 * after the last returns nothing, and one after a long pause starts the piece again. The later
 * tests cover finishing a piece, the automatic cycle through pieces, and what a pause, a reset or
 * a change of piece does to the position.
 */
#include <gtest/gtest.h>

#include "audio/repertoire.hpp"
#include "audio/score_sequencer.hpp"

using namespace kivo::score_sequencer;
using namespace std::chrono_literals;

namespace {

// Starting well past the zero instant leaves room for t0 - 10ms.
const Instant t0 = Instant{} + 1000s;

// Gives 0 for a swallowed press, so comparing with a real note also proves that a step was
// returned.
std::uint8_t melody(const std::optional<TriggeredPianoStep>& step) { return step ? step->notes.at(0) : 0; }
// Both at() calls throw on a bad index, so a score that is too short fails the test instead of
// reading past its end.
std::uint8_t first_note(PianoPieceId piece, std::size_t i = 0) { return score_of(piece).at(i).notes.at(0); }

}  // namespace

// The guard's limit is 6 ms: a press at 5 ms is swallowed, one at exactly 6 ms counts. 76 and 75
// open the first two steps.
TEST(ScoreSequencer, RepeatGuardSwallowsBounceWithoutMovingTheCursor) {
  ScoreSequencer seq(PianoPieceId::FurElise);
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::FurElise, t0)), 76);
  EXPECT_FALSE(seq.on_key_press(PianoPieceId::FurElise, t0 + 5ms));
  EXPECT_FALSE(seq.on_key_press(PianoPieceId::FurElise, t0 - 10ms));  // time running backwards counts as none
  EXPECT_EQ(seq.cursor(), 1u);
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::FurElise, t0 + 6ms)), 75);
}

TEST(ScoreSequencer, PhraseGapRestartsThePiece) {
  ScoreSequencer seq(PianoPieceId::FurElise);
  seq.on_key_press(PianoPieceId::FurElise, t0);
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::FurElise, t0 + 1999ms)), 75);
  // The gap runs from the previous press, not from the start of the piece: 1999 ms continues, 2000
  // ms restarts. The restarting press plays step 0 itself, which is why the cursor then reads 1.
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::FurElise, t0 + 1999ms + 2000ms)), 76);
  EXPECT_EQ(seq.cursor(), 1u);

  // Expiry without a press ends the pass only once the deadline is reached.
  seq.expire_phrase(t0 + 3999ms + 1999ms);
  // The last press was at t0 + 3999 ms, so the pass ends at t0 + 5999 ms; this check is 1 ms short
  // of that.
  EXPECT_TRUE(seq.playing());
  seq.expire_phrase(t0 + 3999ms + 2000ms);
  EXPECT_FALSE(seq.playing());
  EXPECT_EQ(seq.cursor(), 0u);
}

TEST(ScoreSequencer, PlaysTheWholePieceThenStartsAgain) {
  ScoreSequencer seq(PianoPieceId::FurElise);
  const auto& score = score_of(PianoPieceId::FurElise);
  Instant t = t0;
  // 100 ms between presses is clear of both the 6 ms guard and the 2000 ms gap. The loop leaves t
  // 100 ms after the last press, so t - 100ms + 3ms below is 3 ms after it.
  for (std::size_t i = 0; i < score.size(); ++i, t += 100ms) {
    auto step = seq.on_key_press(PianoPieceId::FurElise, t);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->notes, score[i].notes);
    EXPECT_EQ(step->velocities, score[i].velocities);
    EXPECT_EQ(step->accent, score[i].accent);
  }
  EXPECT_FALSE(seq.playing());
  EXPECT_FALSE(seq.on_key_press(PianoPieceId::FurElise, t - 100ms + 3ms));  // the guard still applies
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::FurElise, t)), 76);
}

TEST(ScoreSequencer, AutoCycleWalksTheCycleOrder) {
  ScoreSequencer seq(PianoPieceId::AutoCycle);
  Instant t = t0;
  // Round 17 is back at index 0, which tests the wrap. The counter does not wrap: it ends at 18
  // completed pieces.
  for (std::size_t round = 0; round < 18; ++round) {
    const PianoPieceId expected = AUTO_CYCLE_ORDER[round % 17];
    const auto& score = score_of(expected);
    EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::AutoCycle, t)), score[0].notes[0]) << round;
    t += 50ms;
    for (std::size_t i = 1; i < score.size(); ++i, t += 50ms) seq.on_key_press(PianoPieceId::AutoCycle, t);
  }
  EXPECT_EQ(seq.cycle_counter(), 18u);
}

TEST(ScoreSequencer, InterruptionsRestartTheCurrentPiece) {
  ScoreSequencer seq(PianoPieceId::AutoCycle);
  Instant t = t0;
  for (std::size_t i = 0; i < score_of(PianoPieceId::FurElise).size(); ++i, t += 50ms)
    seq.on_key_press(PianoPieceId::AutoCycle, t);  // now on canon_in_d
  // Moves two steps into the piece, so that a restart can be told from carrying on.
  seq.on_key_press(PianoPieceId::AutoCycle, t);
  seq.on_key_press(PianoPieceId::AutoCycle, t + 50ms);

  // A pause restarts canon_in_d; it does not skip ahead.
  t += 50ms + 2000ms;
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::AutoCycle, t)), first_note(PianoPieceId::CanonInD));
  // A tone-mode change (reset) restarts it too.
  seq.on_key_press(PianoPieceId::AutoCycle, t += 50ms);
  seq.reset();
  // Had the reset moved the cycle along, a different piece would answer here.
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::AutoCycle, t += 50ms)), first_note(PianoPieceId::CanonInD));

  // Another piece, even 1 ms later, starts from its first step; selecting the same piece is a no-op.
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::SwanLake, t + 1ms)), first_note(PianoPieceId::SwanLake));
  // If this reset the cursor, the next press would give step 0 again instead of step 1.
  seq.select_piece(PianoPieceId::SwanLake);
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::SwanLake, t += 50ms)), first_note(PianoPieceId::SwanLake, 1));
  seq.select_piece(PianoPieceId::OdeToJoy);
  // Selecting a different piece rewinds at once, before any press. The press that follows comes 1
  // ms after the previous one and still counts, so the guard does not carry over to a new piece.
  EXPECT_EQ(seq.cursor(), 0u);
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::OdeToJoy, t + 1ms)), first_note(PianoPieceId::OdeToJoy));

  // Back to the cycle: it continues after the last piece completed.
  EXPECT_EQ(melody(seq.on_key_press(PianoPieceId::AutoCycle, t + 2ms)), first_note(PianoPieceId::CanonInD));
}
