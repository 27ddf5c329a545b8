#include "platform/linux/audio_sdl_output.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace kivo::platform::linux_desktop {
namespace {

class SdlPlayer : public AudioPlayer {
 public:
  SdlPlayer(sim::Mixer& mixer, std::size_t voice) : mixer_(mixer), voice_(voice) {}
  bool prepare() override { return true; }  // decoded up front; nothing to warm up
  void set_volume(float volume) override { mixer_.set_volume(voice_, volume); }
  void set_rate(float rate) override { mixer_.set_rate(voice_, rate); }
  void set_current_time(double seconds) override { mixer_.set_start(voice_, seconds); }
  void play() override { mixer_.play(voice_); }
  bool is_playing() const override { return mixer_.is_playing(voice_); }

 private:
  sim::Mixer& mixer_;
  std::size_t voice_;
};

}  // namespace

SdlAudioOutput::Opened SdlAudioOutput::open(unsigned period_frames) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return {nullptr, std::string("SDL audio: ") + SDL_GetError()};
  std::shared_ptr<SdlAudioOutput> out(new SdlAudioOutput());
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(std::clamp(period_frames, 32u, 4096u));
  want.callback = &SdlAudioOutput::callback;
  want.userdata = out.get();
  SDL_AudioSpec have{};
  out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                         SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (out->device_ == 0) {
    const std::string error = std::string("SDL audio device: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return {nullptr, error};
  }
  out->sample_rate_ = static_cast<unsigned>(have.freq);
  out->channels_ = std::max<unsigned>(have.channels, 1);
  out->period_frames_ = have.samples;
  out->mixer_ = std::make_unique<sim::Mixer>(out->sample_rate_);
  out->scratch_.resize(std::max<unsigned>(have.samples, 256));
  SDL_PauseAudioDevice(out->device_, 0);
  return {std::move(out), {}};
}

SdlAudioOutput::~SdlAudioOutput() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

CreatedPlayer SdlAudioOutput::create_player(std::span<const std::uint8_t> wav, bool rate_enabled) {
  sim::DecodedClip decoded = sim::decode_pcm16_wav(wav);
  if (!decoded.clip) return {nullptr, decoded.error};
  const std::size_t voice = mixer_->add_voice(std::move(decoded.clip), rate_enabled);
  return {std::make_unique<SdlPlayer>(*mixer_, voice), {}};
}

void SdlAudioOutput::arm_onset_probe() {
  onset_ns_.store(-1);
  probe_armed_.store(true);
}

std::optional<std::chrono::steady_clock::time_point> SdlAudioOutput::onset() const {
  const std::int64_t ns = onset_ns_.load();
  if (ns < 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

void SdlAudioOutput::callback(void* self, std::uint8_t* stream, int len) {
  auto* out = static_cast<SdlAudioOutput*>(self);
  const std::size_t frames = static_cast<std::size_t>(len) / (sizeof(float) * out->channels_);
  out->fill(reinterpret_cast<float*>(stream), frames);
}

void SdlAudioOutput::fill(float* out, std::size_t frames) {
  std::size_t done = 0;
  bool sound = false;
  while (done < frames) {
    const std::size_t n = std::min(frames - done, scratch_.size());
    std::span<float> chunk(scratch_.data(), n);
    std::fill(chunk.begin(), chunk.end(), 0.0f);
    mixer_->render(chunk);
    for (std::size_t i = 0; i < n; ++i) {
      sound = sound || std::abs(chunk[i]) > 1e-4f;
      for (unsigned c = 0; c < channels_; ++c) out[(done + i) * channels_ + c] = chunk[i];
    }
    done += n;
  }
  if (sound && probe_armed_.exchange(false))
    onset_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace kivo::platform::linux_desktop
