#pragma once
// Our software mixer: decoded clips played by many voices at once, each with its own volume
// and varispeed rate, summed into one mono float stream. Shared by the sim's offline render and
// the SDL2 device of the linux backend.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kivo::platform::sim {

struct MixClip {
  // Mono, as the 16-bit source had them (half the memory of floats; the mixer scales to -1..1).
  std::vector<std::int16_t> samples;
  unsigned sample_rate = 0;
};

struct DecodedClip {
  std::shared_ptr<const MixClip> clip;  // null on failure
  std::string error;
};
// PCM 16-bit WAV (chunks walked, stereo folded to mono); anything else is an error.
DecodedClip decode_pcm16_wav(std::span<const std::uint8_t> wav);

class Mixer {
 public:
  explicit Mixer(unsigned output_rate) : output_rate_(output_rate) {}

  std::size_t add_voice(std::shared_ptr<const MixClip> clip, bool rate_enabled);
  void set_volume(std::size_t voice, float volume);
  void set_rate(std::size_t voice, float rate);
  void set_start(std::size_t voice, double seconds);
  void play(std::size_t voice);
  bool is_playing(std::size_t voice) const;
  bool any_playing() const;
  // Bytes of samples the voices hold, a clip shared by several voices counted once.
  std::size_t decoded_bytes() const;

  // Adds every sounding voice into out (which the caller clears), then limits to -1..1.
  void render(std::span<float> out);
  unsigned output_rate() const { return output_rate_; }

 private:
  struct Voice {
    std::shared_ptr<const MixClip> clip;
    bool rate_enabled = false;
    float volume = 1.0f;
    float rate = 1.0f;
    double start_seconds = 0.0;
    double position = 0.0;  // in source samples
    bool playing = false;
  };
  mutable std::mutex mutex_;
  std::vector<Voice> voices_;
  unsigned output_rate_;
};

// 16-bit mono WAV with the 44-byte header, samples clamped to -1..1.
std::vector<std::uint8_t> encode_pcm16_wav(std::span<const float> samples, unsigned sample_rate);

}  // namespace kivo::platform::sim
