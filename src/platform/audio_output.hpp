#pragma once
// Audio output of the platform layer: players made from in-memory WAV clips, mixed together.
// The sim backend records every call and can render the mix offline; the linux backend mixes
// into an SDL2 device. Players belong to the thread that created them (the audio thread).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kivo::platform {

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // Makes the first play cheap; returns false when the player cannot sound.
  virtual bool prepare() = 0;
  // 0..1, applied to the whole clip.
  virtual void set_volume(float volume) = 0;
  // Varispeed: pitch and speed change together. Ignored unless the player was created with
  // rate changes enabled.
  virtual void set_rate(float rate) = 0;
  // Position in seconds where the next play starts.
  virtual void set_current_time(double seconds) = 0;
  // Starts the clip; a voice that is still sounding restarts from the start time.
  virtual void play() = 0;
  virtual bool is_playing() const = 0;
};

struct CreatedPlayer {
  std::unique_ptr<AudioPlayer> player;  // null on failure
  std::string error;                    // set on failure
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The bytes are copied; the clip must be a PCM 16-bit WAV (mono or stereo).
  virtual CreatedPlayer create_player(std::span<const std::uint8_t> wav, bool rate_enabled) = 0;
  // `count` players of one clip, failures included. An output that holds decoded clips decodes
  // the clip once and lets the players share it; by default each is made on its own.
  virtual std::vector<CreatedPlayer> create_players(std::span<const std::uint8_t> wav, bool rate_enabled,
                                                    unsigned count) {
    std::vector<CreatedPlayer> made;
    for (unsigned i = 0; i < count; ++i) made.push_back(create_player(wav, rate_enabled));
    return made;
  }
  // Frames per device period (0 when unknown), and the output sample rate.
  virtual unsigned period_frames() const = 0;
  virtual unsigned sample_rate() const = 0;
};

}  // namespace kivo::platform
