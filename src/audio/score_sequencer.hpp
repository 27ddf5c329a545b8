/*
 * Holds the playing position within a piece and, for AutoCycle, within the list of pieces. A pass
 * begins with a key press and ends at the last step, at a change of piece, on reset, or when the
 * phrase deadline has passed. The times come from the caller; the class reads no clock itself.
 */
#pragma once
// The cursor that plays a piece one step per key strike.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/audio_settings.hpp"

namespace kivo::score_sequencer {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using audio_engine::PianoPieceId;

struct TriggeredPianoStep {
  std::vector<std::uint8_t> notes;
  std::vector<float> velocities;
  bool accent = false;
};

// Playing order for AutoCycle, independent of the numeric order of the identifiers. The cycle
// counter is taken modulo the size, so piece 17 is FurElise again.
inline constexpr std::array<PianoPieceId, 17> AUTO_CYCLE_ORDER = {
    PianoPieceId::FurElise,     PianoPieceId::CanonInD,        PianoPieceId::TurkishMarch,
    PianoPieceId::ClairDeLune,  PianoPieceId::ChopinNocturne,  PianoPieceId::MinuetInG,
    PianoPieceId::OdeToJoy,     PianoPieceId::SwanLake,        PianoPieceId::Moonlight,
    PianoPieceId::SpringVivaldi, PianoPieceId::GymnopedieNo1,  PianoPieceId::LaCampanella,
    PianoPieceId::Traumerei,    PianoPieceId::Liebestraum,     PianoPieceId::Greensleeves,
    PianoPieceId::HungarianDance5, PianoPieceId::TwinkleVariations};

class ScoreSequencer {
 public:
  // A press less than 6 ms after the last accepted one for the same piece yields no step; one at
  // exactly 6 ms counts.
  static constexpr auto kRepeatGuard = std::chrono::milliseconds(6);
  static constexpr auto kPhraseGap = std::chrono::milliseconds(2000);

  explicit ScoreSequencer(PianoPieceId piece = PianoPieceId::FurElise) : requested_(piece) {}

  std::optional<TriggeredPianoStep> on_key_press(PianoPieceId piece, Instant now);
  void reset();
  void select_piece(PianoPieceId piece);
  void expire_phrase(Instant now);

  PianoPieceId requested_piece() const { return requested_; }
  bool playing() const { return playing_; }
  // When the current pass ends for want of keys (none while no pass is playing).
  std::optional<Instant> phrase_deadline() const { return playing_ ? phrase_deadline_ : std::nullopt; }
  std::size_t cursor() const { return cursor_; }
  std::uint64_t cycle_counter() const { return cycle_counter_; }

 private:
  PianoPieceId requested_;
  bool playing_ = false;
  // Index of the next step to play; 0 whenever no pass is running.
  std::size_t cursor_ = 0;
  std::optional<Instant> last_press_;
  std::optional<Instant> phrase_deadline_;
  // Finished AutoCycle passes. It survives reset and select_piece, so the cycle resumes where it
  // was.
  std::uint64_t cycle_counter_ = 0;
};

}  // namespace kivo::score_sequencer
