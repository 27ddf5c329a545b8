#pragma once
// Audio output on Linux: our mixer feeding an SDL2 device with a small period. The device opens
// with the first sound, on the thread that plays it (start-up neither waits for the sound server
// nor shares the processor with it while the windows come up), closes after a short silence (an
// open device wakes its thread every period even when paused) and opens again with the next
// sound, which starts from its beginning once the device runs. SDL's ALSA driver polls for new devices ten times a second for as long as
// it is initialised, so with that driver a sleeping (or failed) output shuts SDL audio down too.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_output.hpp"
#include "platform/sim/audio_mixer.hpp"

namespace kivo::platform::linux_desktop {

inline constexpr std::chrono::milliseconds kAudioSleepAfter{2000};

class SdlAudioOutput : public AudioOutput {
 public:
  struct Opened {
    std::shared_ptr<SdlAudioOutput> output;  // null on failure
    std::string error;
  };
  // Returns at once; the default device (SDL_AUDIODRIVER chooses the driver) opens with the first
  // sound at 44.1 kHz, asking for a period of `period_frames`. When it cannot, one line says so on
  // stderr and the program runs silent; a later sound tries again, at most every few seconds.
  static Opened open(unsigned period_frames = 256, std::chrono::milliseconds sleep_after = kAudioSleepAfter);
  ~SdlAudioOutput() override;

  CreatedPlayer create_player(std::span<const std::uint8_t> wav, bool rate_enabled) override;
  // Decodes the clip once; the players share its samples.
  std::vector<CreatedPlayer> create_players(std::span<const std::uint8_t> wav, bool rate_enabled, unsigned count) override;
  // Bytes of decoded samples held for the players, each clip counted once.
  std::size_t decoded_bytes() const { return mixer_.decoded_bytes(); }
  unsigned period_frames() const override { return period_frames_.load(); }
  unsigned sample_rate() const override { return kSampleRate; }

  // Starts a voice, opening the device first when it sleeps.
  void play(std::size_t voice);

  // Opens the device now rather than with the next sound; true when it is open.
  bool open_now();
  bool device_open() const { return device_open_.load(); }
  // Device periods rendered so far (each one a wake-up of the device thread).
  std::uint64_t periods_rendered() const { return periods_.load(); }

  // Latency probe: after arm_onset_probe(), the time of the first device period that carries
  // sound is kept.
  void arm_onset_probe();
  std::optional<std::chrono::steady_clock::time_point> onset() const;

 private:
  static constexpr unsigned kSampleRate = 44100;

  SdlAudioOutput(unsigned period_frames, std::chrono::milliseconds sleep_after);
  static void callback(void* self, std::uint8_t* stream, int len);
  void fill(float* out, std::size_t frames);
  void housekeeping();
  // Both with device_mutex_ held.
  bool open_device_locked();
  void close_device_locked();
  // Closes the device after a silence, and lets go of a driver that keeps a thread of its own.
  void sleep_device_locked();
  void release_driver_locked();

  const unsigned wanted_period_;
  const std::chrono::milliseconds sleep_after_;
  sim::Mixer mixer_{kSampleRate};

  std::mutex device_mutex_;  // opening, closing, and starting a voice against a closing device
  std::uint32_t device_ = 0;
  bool initialised_ = false;
  bool failure_reported_ = false;
  std::chrono::steady_clock::time_point retry_after_{};

  std::atomic<bool> device_open_{false};
  std::atomic<unsigned> period_frames_;
  std::atomic<unsigned> channels_{1};
  std::vector<float> scratch_;  // device thread only
  std::atomic<std::int64_t> silent_frames_{0};
  std::atomic<std::uint64_t> periods_{0};
  std::atomic<bool> probe_armed_{false};
  std::atomic<std::int64_t> onset_ns_{-1};

  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool sleep_requested_ = false;
  bool stopping_ = false;
  std::thread housekeeper_;
};

}  // namespace kivo::platform::linux_desktop
