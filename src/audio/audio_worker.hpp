#pragma once
// What the audio thread does with each command and each due strike; free of threads and
// clocks so that it can run on scripted time.
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio/audio_command.hpp"
#include "audio/typing_cadence.hpp"
#include "audio/voice_bank.hpp"

namespace kivo::audio_engine {

using Duration = std::chrono::steady_clock::duration;

inline constexpr auto kExtraStrikeSpacing = std::chrono::milliseconds(24);
// Notes of previews and chimes waiting to sound, at most.
inline constexpr std::size_t kMaxPendingNotes = 96;

struct DeferredStrike {
  Instant due;
  std::uint64_t sequence = 0;
  bool perched = false;
  bool from_local_panel = false;
};

struct TimedNote {
  Instant due;
  SfxCue cue;  // a PreviewNote or a MagicChimeNote
};

class AudioWorker {
 public:
  AudioWorker(platform::AudioOutput& output, const SoundClips& clips, AudioSettings settings, bool companion_active);

  // Plays the deferred strikes and timed notes that are due; returns how long the thread may
  // wait for the next message: the time to the next due entry or the end of the piano's phrase,
  // Duration::max() when nothing is timed (a silent program then sleeps until a message).
  Duration run_due(Instant now, Instant fresh_now);
  // The wait for a message timed out: a pass of the piano ends after its phrase gap.
  void on_timeout(Instant now);
  void handle(AudioCommand command, Instant now);

  const std::deque<DeferredStrike>& deferred() const { return deferred_; }
  const AudioSettings& settings() const { return settings_; }
  bool companion_active() const { return companion_active_; }
  TypingCadenceTracker& tracker() { return tracker_; }
  NativeBank& bank() { return bank_; }
  const NativeBank& bank() const { return bank_; }

 private:
  void play_cue(const SfxCue& cue, Instant now);
  void play_strike(bool perched, std::uint64_t sequence, bool local, Instant now);
  void play_timed(Instant now);
  bool interaction_audible() const;

  AudioSettings settings_;
  bool companion_active_;
  NativeBank bank_;
  TypingCadenceTracker tracker_;
  std::deque<DeferredStrike> deferred_;
  std::vector<TimedNote> preview_notes_;
  std::vector<TimedNote> chime_notes_;
};

}  // namespace kivo::audio_engine
