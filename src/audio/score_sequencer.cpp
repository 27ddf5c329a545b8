/*
 * Moves a cursor through the chosen score, one step per accepted key press. A press passes the
 * repeat guard, then a change of piece or an expired deadline may rewind the cursor, and only then
 * is the step read.
 */
#include "audio/score_sequencer.hpp"

#include "audio/repertoire.hpp"

namespace kivo::score_sequencer {

std::optional<TriggeredPianoStep> ScoreSequencer::on_key_press(PianoPieceId piece, Instant now) {
  if (piece == requested_ && last_press_) {
    // A time earlier than the last press counts as zero elapsed, so it is dropped as a repeat.
    const auto elapsed = now > *last_press_ ? now - *last_press_ : Clock::duration::zero();
    if (elapsed < kRepeatGuard) return std::nullopt;
  }
  if (piece != requested_) {
    requested_ = piece;
    reset();
  }
  if (playing_ && phrase_deadline_ && now >= *phrase_deadline_) reset();

  const PianoPieceId resolved =
      requested_ == PianoPieceId::AutoCycle ? AUTO_CYCLE_ORDER[cycle_counter_ % AUTO_CYCLE_ORDER.size()] : requested_;
  const Score& steps = score_of(resolved);
  if (steps.empty()) return std::nullopt;

  if (!playing_) {
    cursor_ = 0;
    playing_ = true;
  }
  const NoteEvent& step = steps[cursor_];
  last_press_ = now;
  phrase_deadline_ = now + kPhraseGap;
  ++cursor_;
  // The last step ends the pass but keeps last_press_, so the guard still covers the next press.
  // Only a finished pass moves the automatic cycle on; an abandoned one starts the same piece
  // again.
  if (cursor_ >= steps.size()) {
    cursor_ = 0;
    playing_ = false;
    phrase_deadline_.reset();
    if (requested_ == PianoPieceId::AutoCycle) ++cycle_counter_;
  }
  return TriggeredPianoStep{step.notes, step.velocities, step.accent};
}

void ScoreSequencer::reset() {
  playing_ = false;
  cursor_ = 0;
  last_press_.reset();
  phrase_deadline_.reset();
}

void ScoreSequencer::select_piece(PianoPieceId piece) {
  if (piece == requested_) return;
  requested_ = piece;
  reset();
}

void ScoreSequencer::expire_phrase(Instant now) {
  if (playing_ && phrase_deadline_ && now >= *phrase_deadline_) reset();
}

}  // namespace kivo::score_sequencer
