#pragma once
// Audio output on Linux: our mixer feeding an SDL2 device with a small period.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output.hpp"
#include "platform/sim/audio_mixer.hpp"

namespace kivo::platform::linux_desktop {

class SdlAudioOutput : public AudioOutput {
 public:
  struct Opened {
    std::shared_ptr<SdlAudioOutput> output;  // null on failure
    std::string error;
  };
  // Opens the default device (SDL_AUDIODRIVER chooses the driver) at 44.1 kHz, asking for a
  // period of `period_frames`.
  static Opened open(unsigned period_frames = 256);
  ~SdlAudioOutput() override;

  CreatedPlayer create_player(std::span<const std::uint8_t> wav, bool rate_enabled) override;
  unsigned period_frames() const override { return period_frames_; }
  unsigned sample_rate() const override { return sample_rate_; }

  // Latency probe: after arm_onset_probe(), the time of the first device period that carries
  // sound is kept.
  void arm_onset_probe();
  std::optional<std::chrono::steady_clock::time_point> onset() const;

 private:
  SdlAudioOutput() = default;
  static void callback(void* self, std::uint8_t* stream, int len);
  void fill(float* out, std::size_t frames);

  std::uint32_t device_ = 0;
  unsigned period_frames_ = 0;
  unsigned sample_rate_ = 0;
  unsigned channels_ = 1;
  std::unique_ptr<sim::Mixer> mixer_;
  std::vector<float> scratch_;
  std::atomic<bool> probe_armed_{false};
  std::atomic<std::int64_t> onset_ns_{-1};
};

}  // namespace kivo::platform::linux_desktop
