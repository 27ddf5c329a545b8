/*
 * Turns 16-bit WAV bytes into mono clips, mixes clips into float output and writes mono WAV bytes.
 * A decoded clip goes to add_voice, whose index names the voice in later calls; play() sets the
 * position and render() advances it until the clip ends. The Mixer methods share the voice list
 * under one mutex, so control calls may come from another thread than render(). A failed decode
 * gives a null clip, which must not be added, because play() dereferences it.
 */
#include "platform/sim/audio_mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo::platform::sim {
namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before its shift, since a top byte of 128 or more would not fit a signed
  // int. The caller makes sure that four bytes are there.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

DecodedClip decode_pcm16_wav(std::span<const std::uint8_t> wav) {
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
    return {nullptr, "not a RIFF/WAVE file"};
  unsigned channels = 0, rate = 0, bits = 0, format = 0;
  std::span<const std::uint8_t> data;
  bool have_data = false;
  std::size_t pos = 12;
  while (pos + 8 <= wav.size()) {
    const std::uint32_t size = u32_at(wav, pos + 4);
    const std::size_t body = pos + 8;
    const std::size_t available = wav.size() - body;
    if (std::memcmp(wav.data() + pos, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return {nullptr, "bad fmt chunk"};
      format = u16_at(wav, body);
      channels = u16_at(wav, body + 2);
      rate = u32_at(wav, body + 4);
      bits = u16_at(wav, body + 14);
    } else if (std::memcmp(wav.data() + pos, "data", 4) == 0) {
      data = wav.subspan(body, std::min<std::size_t>(size, available));  // tolerate a short last chunk
      have_data = true;
      // The walk ends at the first data chunk, so the fmt chunk must come before it.
      break;
    }
    if (size > available) break;
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 6 bytes.
    pos = body + size + (size & 1u);
  }
  // Also catches a missing fmt chunk, as format is then still 0.
  if (format != 1 || bits != 16) return {nullptr, "only PCM 16-bit WAV is supported"};
  if (channels < 1 || channels > 2) return {nullptr, "only mono or stereo WAV is supported"};
  if (rate < 1000 || rate > 384000) return {nullptr, "unsupported sample rate"};
  if (!have_data) return {nullptr, "no data chunk"};
  auto clip = std::make_shared<MixClip>();
  clip->sample_rate = rate;
  // Only whole frames count: 10 bytes of stereo give 2 frames and the last 2 bytes are dropped.
  const std::size_t frames = data.size() / (2 * channels);
  clip->samples.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    int sum = 0;
    for (unsigned c = 0; c < channels; ++c) sum += static_cast<std::int16_t>(u16_at(data, 2 * (f * channels + c)));
    // Averages the channels, so -100 and -201 give -150. Without the cast the division would be
    // unsigned and spoil negative sums.
    clip->samples[f] = static_cast<std::int16_t>(sum / static_cast<int>(channels));
  }
  return {std::move(clip), {}};
}

std::size_t Mixer::add_voice(std::shared_ptr<const MixClip> clip, bool rate_enabled) {
  std::lock_guard lock(mutex_);
  Voice v;
  v.clip = std::move(clip);
  v.rate_enabled = rate_enabled;
  voices_.push_back(std::move(v));
  return voices_.size() - 1;
}

void Mixer::set_volume(std::size_t voice, float volume) {
  std::lock_guard lock(mutex_);
  // std::clamp would let NaN through into the mix, so a non-finite volume becomes silence.
  if (voice < voices_.size()) voices_[voice].volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
}

void Mixer::set_rate(std::size_t voice, float rate) {
  std::lock_guard lock(mutex_);
  if (voice < voices_.size() && voices_[voice].rate_enabled && std::isfinite(rate))
    voices_[voice].rate = std::clamp(rate, 0.5f, 2.0f);
}

void Mixer::set_start(std::size_t voice, double seconds) {
  std::lock_guard lock(mutex_);
  if (voice < voices_.size() && std::isfinite(seconds)) voices_[voice].start_seconds = std::max(seconds, 0.0);
}

void Mixer::play(std::size_t voice) {
  std::lock_guard lock(mutex_);
  if (voice >= voices_.size()) return;
  Voice& v = voices_[voice];
  // Positions count source frames: a start of 1.5 s at 44100 Hz is 66150. A start at or past the
  // end leaves the voice stopped.
  v.position = v.start_seconds * v.clip->sample_rate;
  v.playing = v.position < static_cast<double>(v.clip->samples.size());
}

bool Mixer::is_playing(std::size_t voice) const {
  std::lock_guard lock(mutex_);
  return voice < voices_.size() && voices_[voice].playing;
}

bool Mixer::any_playing() const {
  std::lock_guard lock(mutex_);
  return std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.playing; });
}

std::size_t Mixer::decoded_bytes() const {
  std::lock_guard lock(mutex_);
  std::vector<const MixClip*> seen;
  std::size_t bytes = 0;
  for (const Voice& v : voices_) {
    // Voices may share a clip, whose samples are then counted once.
    if (std::find(seen.begin(), seen.end(), v.clip.get()) != seen.end()) continue;
    seen.push_back(v.clip.get());
    bytes += v.clip->samples.size() * sizeof(v.clip->samples[0]);
  }
  return bytes;
}

void Mixer::render(std::span<float> out) {
  constexpr float kScale = 1.0f / 32768.0f;
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    if (!v.playing) continue;
    const auto& s = v.clip->samples;
    // A 22050 Hz clip at rate 1 advances half a frame per sample of 44100 Hz output; rate 2
    // doubles that and raises the pitch too.
    const double step = static_cast<double>(v.clip->sample_rate) / output_rate_ * v.rate;
    const double end = static_cast<double>(s.size());
    for (float& o : out) {
      // Checked before reading, so a clip that ends exactly with the buffer still counts as
      // playing until the next call.
      if (v.position >= end) {
        v.playing = false;
        break;
      }
      const auto i = static_cast<std::size_t>(v.position);
      const float frac = static_cast<float>(v.position - static_cast<double>(i));
      const float here = s[i] * kScale;
      // After the last frame the neighbour is silence, which avoids reading beyond the clip.
      const float next = i + 1 < s.size() ? s[i + 1] * kScale : 0.0f;
      // Adds to what out already holds, so the caller must zero the buffer unless it wants to mix
      // on top.
      o += v.volume * (here + (next - here) * frac);
      v.position += step;
    }
  }
  // Clamped once all voices are summed, so 0.8 + 0.7 - 0.6 stays 0.9 instead of being cut halfway.
  for (float& o : out) o = std::clamp(o, -1.0f, 1.0f);
}

std::vector<std::uint8_t> encode_pcm16_wav(std::span<const float> samples, unsigned sample_rate) {
  std::vector<std::uint8_t> out;
  out.reserve(44 + 2 * samples.size());
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  const auto tag = [&](const char* t) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(t[k]));
  };
  const auto data_bytes = static_cast<std::uint32_t>(2 * samples.size());
  tag("RIFF");
  // The bytes after this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data header, then the
  // samples.
  put(36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(sample_rate, 4);
  put(sample_rate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(data_bytes, 4);
  for (float s : samples) {
    // Clamping first keeps the result within 16 bits: 1.5 becomes 32767 and -1 becomes -32767.
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    put(static_cast<std::uint16_t>(v), 2);
  }
  return out;
}

}  // namespace kivo::platform::sim
