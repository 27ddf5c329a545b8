/*
 * Plays the mixer's voices through one SDL device that is opened on demand and closed again after
 * a stretch of silence. play() starts a voice and opens the device; SDL's audio thread then pulls
 * sound through callback() and fill(). When fill() has counted enough silence it wakes the
 * housekeeping thread, which closes the device. device_mutex_ guards opening and closing,
 * wake_mutex_ the two flags the housekeeping thread waits on. The audio callback may take only
 * wake_mutex_, because closing waits for the callback while device_mutex_ is held.
 */
#include "platform/linux/audio_sdl_output.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/linux/audio_sdl_library.hpp"

namespace kivo::platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// A device that failed to open is not asked again on every note.
constexpr std::chrono::seconds kReopenBackoff{5};

// Only where SDL audio was initialised or a device opened, so the library is loaded.
const SdlAudioLibrary& sdl() { return *SdlAudioLibrary::get(nullptr); }

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints every step of a failed open to stderr (eight lines on a machine without a sound
// card); the one line below says what matters. SDL loads the same library, so its handler is ours.
void quiet_alsa_errors() {
  static std::once_flag once;
  std::call_once(once, [] {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // SDL will not find it either; kept loaded for SDL otherwise
    auto set_handler = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(&ignore_alsa_error);
  });
}

// A thin handle on one mixer voice. It holds plain references, so the output must outlive its
// players.
class SdlPlayer : public AudioPlayer {
 public:
  SdlPlayer(SdlAudioOutput& output, sim::Mixer& mixer, std::size_t voice) : output_(output), mixer_(mixer), voice_(voice) {}
  bool prepare() override { return true; }  // decoded up front; nothing to warm up
  void set_volume(float volume) override { mixer_.set_volume(voice_, volume); }
  void set_rate(float rate) override { mixer_.set_rate(voice_, rate); }
  void set_current_time(double seconds) override { mixer_.set_start(voice_, seconds); }
  // Goes through the output rather than the mixer, since the device may be asleep and need
  // opening.
  void play() override { output_.play(voice_); }
  bool is_playing() const override { return mixer_.is_playing(voice_); }

 private:
  SdlAudioOutput& output_;
  sim::Mixer& mixer_;
  std::size_t voice_;
};

}  // namespace

// The clamp turns a request for 10 frames into 32 and keeps the value within the Uint16 that SDL
// takes. period_frames_ holds the wanted size until a device reports its own.
SdlAudioOutput::SdlAudioOutput(unsigned period_frames, std::chrono::milliseconds sleep_after)
    : wanted_period_(std::clamp(period_frames, 32u, 4096u)), sleep_after_(sleep_after), period_frames_(wanted_period_) {}

SdlAudioOutput::Opened SdlAudioOutput::open(unsigned period_frames, std::chrono::milliseconds sleep_after) {
  std::shared_ptr<SdlAudioOutput> out(new SdlAudioOutput(period_frames, sleep_after));
  try {
    // The thread gets a raw pointer on purpose: a shared_ptr would keep the object alive, and the
    // destructor that stops the thread would never run.
    out->housekeeper_ = std::thread([raw = out.get()] { raw->housekeeping(); });
  } catch (const std::system_error& e) {
    return {nullptr, std::string("audio thread: ") + e.what()};
  }
  return {std::move(out), {}};
}

SdlAudioOutput::~SdlAudioOutput() {
  {
    std::lock_guard lock(wake_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before device_mutex_ is taken, because the thread may need that lock to finish its
  // round. The thread is not joinable when open() failed to start it.
  if (housekeeper_.joinable()) housekeeper_.join();
  std::lock_guard lock(device_mutex_);
  close_device_locked();  // waits for a running callback
  release_driver_locked();
}

// The caller holds device_mutex_. After a failure, calls within kReopenBackoff return false at
// once: failing at 0 s, a note at 3 s is refused and one at 6 s tries again.
bool SdlAudioOutput::open_device_locked() {
  if (device_ != 0) return true;
  if (Clock::now() < retry_after_) return false;
  std::string error;
  if (!initialised_) {
    quiet_alsa_errors();
    if (const SdlAudioLibrary* library = SdlAudioLibrary::get(&error)) {
      if (library->init_subsystem(SDL_INIT_AUDIO) == 0)
        initialised_ = true;
      else
        error = std::string("SDL audio: ") + library->get_error();
    }
  }
  if (initialised_) {
    SDL_AudioSpec want{};
    want.freq = kSampleRate;  // SDL converts when the hardware runs at another rate
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(wanted_period_);
    want.callback = &SdlAudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Only channel count and buffer size may differ from the request, so both are read back from
    // have; SDL converts rate and format itself.
    device_ = sdl().open_audio_device(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ != 0) {
      channels_ = std::max<unsigned>(have.channels, 1);
      period_frames_ = have.samples;
      // fill() would loop forever on an empty buffer, so it holds at least 256 samples: a
      // 128-frame period still gets 256.
      if (scratch_.size() < std::max<unsigned>(have.samples, 256)) scratch_.resize(std::max<unsigned>(have.samples, 256));
      silent_frames_ = 0;
      device_open_ = true;
      // SDL opens devices paused. Starting comes last, so the first callback finds the channel
      // count and scratch buffer ready.
      sdl().pause_audio_device(device_, 0);
      return true;
    }
    error = std::string("SDL audio device: ") + sdl().get_error();
    release_driver_locked();  // nothing to keep it for until the next try
  }
  retry_after_ = Clock::now() + kReopenBackoff;
  if (!failure_reported_) {
    failure_reported_ = true;
    std::fprintf(stderr, "KivoTovli: no audio output (%s); running silent\n", error.c_str());
  }
  return false;
}

// The caller holds device_mutex_ but must not hold wake_mutex_: closing waits for the callback,
// which may be waiting for that one.
void SdlAudioOutput::close_device_locked() {
  if (device_ == 0) return;
  sdl().close_audio_device(device_);
  device_ = 0;
  device_open_ = false;
}

// Pairs one quit with one successful init, so the device has to be closed first.
void SdlAudioOutput::release_driver_locked() {
  if (!initialised_) return;
  sdl().quit_subsystem(SDL_INIT_AUDIO);
  initialised_ = false;
}

// The driver is asked only while initialised_ is set, since sdl() dereferences the loaded library.
void SdlAudioOutput::sleep_device_locked() {
  close_device_locked();
  // Other drivers cost nothing while closed, and a kept driver opens the next sound sooner.
  const char* driver = initialised_ ? sdl().current_audio_driver() : nullptr;
  if (driver && std::string_view(driver) == "alsa") release_driver_locked();
}

void SdlAudioOutput::housekeeping() {
  pthread_setname_np(pthread_self(), "kivo-audio-dev");
  std::unique_lock lock(wake_mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || sleep_requested_; });
    if (stopping_) return;
    // Cleared before unlocking, so a request that arrives during the close is kept for the next
    // round.
    sleep_requested_ = false;
    // Holding this lock during the close would deadlock with a callback waiting for it in fill().
    lock.unlock();
    {
      // A voice started meanwhile keeps the device: play() takes the same lock.
      std::lock_guard device(device_mutex_);
      if (!mixer_.any_playing()) sleep_device_locked();
    }
    lock.lock();
  }
}

bool SdlAudioOutput::open_now() {
  std::lock_guard lock(device_mutex_);
  return open_device_locked();
}

void SdlAudioOutput::play(std::size_t voice) {
  std::lock_guard lock(device_mutex_);
  // Marked as playing before the lock is released, so a pending sleep request finds the voice and
  // leaves the device open.
  mixer_.play(voice);
  open_device_locked();
}

CreatedPlayer SdlAudioOutput::create_player(std::span<const std::uint8_t> wav, bool rate_enabled) {
  auto made = create_players(wav, rate_enabled, 1);
  return std::move(made.front());
}

// Decodes once for all the players. When decoding fails the result still has count entries, each
// with a null player and the error, which is why create_player can take front().
std::vector<CreatedPlayer> SdlAudioOutput::create_players(std::span<const std::uint8_t> wav, bool rate_enabled,
                                                          unsigned count) {
  std::vector<CreatedPlayer> made;
  sim::DecodedClip decoded = sim::decode_pcm16_wav(wav);
  for (unsigned i = 0; i < count; ++i) {
    if (!decoded.clip) {
      made.push_back({nullptr, decoded.error});
      continue;
    }
    const std::size_t voice = mixer_.add_voice(decoded.clip, rate_enabled);
    made.push_back({std::make_unique<SdlPlayer>(*this, mixer_, voice), {}});
  }
  return made;
}

void SdlAudioOutput::arm_onset_probe() {
  // Reset before arming; the other way round, a callback in between could store an onset that this
  // line then erases.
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
  // len is in bytes: 4096 bytes at two channels of 4-byte floats are 512 frames.
  const std::size_t frames = static_cast<std::size_t>(len) / (sizeof(float) * out->channels_.load());
  out->fill(reinterpret_cast<float*>(stream), frames);
}

void SdlAudioOutput::fill(float* out, std::size_t frames) {
  const unsigned channels = channels_.load();
  std::size_t done = 0;
  bool sound = false;
  // SDL may ask for more frames than scratch_ holds, so the mono mix is rendered in chunks and
  // copied to each channel: at two channels, frame 3 lands in out[6] and out[7].
  while (done < frames) {
    const std::size_t n = std::min(frames - done, scratch_.size());
    std::span<float> chunk(scratch_.data(), n);
    std::fill(chunk.begin(), chunk.end(), 0.0f);
    mixer_.render(chunk);
    for (std::size_t i = 0; i < n; ++i) {
      sound = sound || std::abs(chunk[i]) > 1e-4f;
      for (unsigned c = 0; c < channels; ++c) out[(done + i) * channels + c] = chunk[i];
    }
    done += n;
  }
  periods_.fetch_add(1);
  // The probe is disarmed only by a period with sound, so it stays armed through silence and
  // records the first such period. The time is that of rendering, not of the sound leaving the
  // speaker.
  if (sound && probe_armed_.exchange(false))
    onset_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  // A voice in a quiet passage also counts as activity and restarts the silence count.
  if (sound || mixer_.any_playing()) {
    silent_frames_ = 0;
    return;
  }
  // Silent long enough: ask the housekeeping thread to close the device (closing waits for this
  // very callback, so it cannot happen here).
  const std::int64_t silent = silent_frames_.fetch_add(static_cast<std::int64_t>(frames)) + static_cast<std::int64_t>(frames);
  // The sleep time in frames: 2000 ms gives twice kSampleRate.
  const std::int64_t limit = static_cast<std::int64_t>(sleep_after_.count()) * kSampleRate / 1000;
  // True only in the callback that crosses the limit, so one silence makes one request. With a
  // limit of 1000 and 512-frame periods, the count goes 512, 1024, 1536 and only 1024 triggers.
  if (silent >= limit && silent - static_cast<std::int64_t>(frames) < limit) {
    {
      std::lock_guard lock(wake_mutex_);
      sleep_requested_ = true;
    }
    wake_.notify_one();
  }
}

}  // namespace kivo::platform::linux_desktop
