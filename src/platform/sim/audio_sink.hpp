#pragma once
// The sim's audio output: records every player call with the time it was made, and renders
// the recorded mix offline to a WAV.
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_output.hpp"
#include "platform/sim/audio_mixer.hpp"

namespace kivo::platform::sim {

enum class AudioOp { Create, Prepare, SetVolume, SetRate, SetCurrentTime, Play };

struct AudioCall {
  double time = 0.0;  // seconds on the sink's clock
  std::size_t player = 0;
  AudioOp op = AudioOp::Create;
  double value = 0.0;
};

// One play as it will sound: the voice's settings at the moment play() was called.
struct RecordedPlay {
  double time = 0.0;
  std::size_t player = 0;
  float volume = 1.0f;
  float rate = 1.0f;  // 1 unless the player has rate changes enabled
};

class SimAudioOutput : public AudioOutput {
 public:
  SimAudioOutput();

  CreatedPlayer create_player(std::span<const std::uint8_t> wav, bool rate_enabled) override;
  unsigned period_frames() const override { return 256; }
  unsigned sample_rate() const override { return 44100; }

  // Seconds; by default the steady clock since the sink was made.
  void set_clock(std::function<double()> clock) { clock_ = std::move(clock); }
  // The log keeps at most this many calls (a long headless run must not grow without end); past
  // it the older half is dropped (the players themselves stay).
  void set_call_limit(std::size_t limit) { call_limit_ = std::max<std::size_t>(limit, 2); }
  // Creation number n (0-based, counting every attempt) fails when this returns true.
  void set_creation_failure(std::function<bool(std::size_t attempt)> fails) { fails_ = std::move(fails); }

  // Copies: the audio thread may be recording while a test reads.
  std::vector<AudioCall> calls() const;
  std::vector<RecordedPlay> plays() const;
  std::size_t player_count() const;
  // Player id of a player made by this sink.
  static std::size_t id_of(const AudioPlayer& player);
  void clear_calls();

  // Replays the recorded calls through the mixer, from time `from` for `seconds`.
  std::vector<float> render(double from, double seconds, unsigned rate = 44100) const;
  std::vector<std::uint8_t> render_wav(double from, double seconds, unsigned rate = 44100) const;

 private:
  friend class SimAudioPlayer;
  void record(std::size_t player, AudioOp op, double value);

  mutable std::mutex mutex_;
  std::function<double()> clock_;
  std::function<bool(std::size_t)> fails_;
  std::size_t attempts_ = 0;
  std::size_t call_limit_ = 1u << 18;
  std::vector<AudioCall> calls_;
  std::vector<std::shared_ptr<const MixClip>> clips_;
  std::vector<bool> rate_enabled_;
};

}  // namespace kivo::platform::sim
