/*
 * Turns a few recorded notes into a full chromatic set by resampling. build_chromatic_wav picks
 * the nearest root and the pitch ratio; the resampler then decodes, smooths, interpolates, fades,
 * centres and encodes the clip again. The steps depend on their order: smoothing must come before
 * samples are skipped, and the final ramp after the mean is removed.
 */
#include "audio/wav_resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kivo::audio_engine {
namespace {

constexpr std::size_t kHeaderBytes = 44;

// Reads little-endian, as WAV stores its numbers. The caller must have checked that the bytes
// exist.
std::uint32_t read_u32(WavView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t read_u16(WavView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void put_u32(WavBytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void put_u16(WavBytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
bool tag_at(WavView b, std::size_t at, const char* tag) { return std::memcmp(b.data() + at, tag, 4) == 0; }

// One pass of the 1-2-1 smoother; the end samples stay.
void low_pass(std::vector<float>& x) {
  if (x.size() < 3) return;
  // Keeps the unsmoothed left neighbour, as x[i - 1] has already been overwritten. Without it each
  // result would feed into the next.
  float prev = x[0];
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    const float cur = x[i];
    x[i] = 0.25f * prev + 0.5f * cur + 0.25f * x[i + 1];
    prev = cur;
  }
}

}  // namespace

// Fixed offsets work only when the data chunk starts at byte 36, so a file with other chunks
// before it is refused. The size test comes first because the reads below rely on it.
bool is_usable_pcm16_mono_wav(WavView wav) {
  if (wav.size() < kHeaderBytes) return false;
  if (!tag_at(wav, 0, "RIFF") || !tag_at(wav, 8, "WAVE") || !tag_at(wav, 12, "fmt ") || !tag_at(wav, 36, "data"))
    return false;
  const std::uint32_t rate = read_u32(wav, 24);
  return read_u32(wav, 16) == 16 && read_u16(wav, 20) == 1 && read_u16(wav, 22) == 1 &&
         read_u16(wav, 34) == 16 && rate >= 8000 && rate <= 192000;
}

WavBytes resample_pcm16_wav_by_pitch_ratio(WavView wav, double ratio) {
  if (wav.empty()) return {};
  // The checks leave at least 76 bytes, hence 16 samples or more, so count - 1 below can't
  // underflow.
  if (wav.size() <= 75 || std::abs(ratio - 1.0) <= 1e-6 || !std::isfinite(ratio) || ratio <= 0.0 ||
      !is_usable_pcm16_mono_wav(wav))
    return WavBytes(wav.begin(), wav.end());

  const std::uint32_t rate = read_u32(wav, 24);
  const std::size_t count = (wav.size() - kHeaderBytes) / 2;
  std::vector<float> src(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::int16_t>(read_u16(wav, kHeaderBytes + 2 * i));
    src[i] = static_cast<float>(v) / 32768.0f;
  }
  // Speeding up pushes high frequencies past what the sample rate can hold, so they are softened
  // first. One semitone up (1.059) gets one pass, three (1.189) get two; slowing down needs none.
  if (ratio > 1.02) low_pass(src);
  if (ratio > 1.18) low_pass(src);

  const std::size_t max_len = static_cast<std::size_t>(rate) * 38 / 100;
  // One second at 44100 Hz and ratio 2 gives 22049 samples, cut to 16758 by the 0.38 s limit. The
  // minimum of 64 keeps the divisions and fades below meaningful.
  std::size_t n = static_cast<std::size_t>(std::floor(static_cast<double>(count - 1) / ratio));
  n = std::min(std::max<std::size_t>(n, 64), max_len);

  // Repeats the edge samples, since the interpolation reads one sample before and two after its
  // position.
  const auto at = [&](std::int64_t i) {
    return src[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(count) - 1))];
  };
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = ratio * static_cast<double>(i);
    const double u = std::floor(t);
    const float f = static_cast<float>(t - u);
    const auto k = static_cast<std::int64_t>(u);
    // Catmull-Rom cubic through four samples; it meets x1 at f = 0 and x2 at f = 1. With ratio
    // 1.5, output 1 lies halfway between source samples 1 and 2.
    const float x0 = at(k - 1), x1 = at(k), x2 = at(k + 1), x3 = at(k + 2);
    const float c1 = 0.5f * (x2 - x0);
    const float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
    const float c3 = 1.5f * (x1 - x2) + 0.5f * (x3 - x0);
    out[i] = x1 + ((c3 * f + c2) * f + c1) * f;
  }

  const float pi = std::numbers::pi_v<float>;
  // Half-cosine fades avoid clicks: 0.4 ms in, and 14 ms out or a third of the clip if that is
  // shorter. At 44100 Hz that is 17 and up to 617 samples.
  const std::size_t fade_in = std::max<std::size_t>(rate / 2500, 8);
  for (std::size_t i = 0; i < std::min(fade_in, n); ++i)
    out[i] *= (1.0f - std::cos(pi * static_cast<float>(i) / static_cast<float>(fade_in))) / 2.0f;
  const std::size_t fade_out = std::max<std::size_t>(std::min<std::size_t>(rate * 14 / 1000, n / 3), 16);
  for (std::size_t i = n > fade_out ? n - fade_out : 0; i < n; ++i)
    out[i] *= (1.0f - std::cos(pi * static_cast<float>(n - 1 - i) / static_cast<float>(fade_out))) / 2.0f;

  float sum = 0.0f;
  for (float v : out) sum += v;
  const float mean = sum / static_cast<float>(n);
  for (float& v : out) v = std::clamp(v - mean, -0.97f, 0.97f);

  // Removing the mean moved the faded ends off zero. This short ramp brings the first and last
  // samples back to exactly 0.
  static constexpr float kRamp[6] = {0.0f, 1.0f / 6, 1.0f / 3, 0.5f, 2.0f / 3, 5.0f / 6};
  for (std::size_t k = 0; k < 6 && k < n; ++k) {
    out[k] *= kRamp[k];
    out[n - 1 - k] *= kRamp[k];
  }

  WavBytes wav_out;
  wav_out.reserve(kHeaderBytes + 2 * n);
  const auto data_bytes = static_cast<std::uint32_t>(2 * n);
  for (char c : std::string_view("RIFF")) wav_out.push_back(static_cast<std::uint8_t>(c));
  // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 plus the data.
  put_u32(wav_out, 36 + data_bytes);
  for (char c : std::string_view("WAVEfmt ")) wav_out.push_back(static_cast<std::uint8_t>(c));
  put_u32(wav_out, 16);
  put_u16(wav_out, 1);
  put_u16(wav_out, 1);
  put_u32(wav_out, rate);
  put_u32(wav_out, 2 * rate);
  put_u16(wav_out, 2);
  put_u16(wav_out, 16);
  for (char c : std::string_view("data")) wav_out.push_back(static_cast<std::uint8_t>(c));
  put_u32(wav_out, data_bytes);
  for (float v : out) {
    const float scaled = std::clamp(v, -0.98f, 0.98f) * 32767.0f;
    // Going through int16 keeps the two's complement bits of negative samples.
    put_u16(wav_out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(scaled))));
  }
  return wav_out;
}

WavBytes build_chromatic_wav(int midi, std::span<const int> roots, std::span<const WavView> root_clips) {
  if (roots.empty() || roots.size() != root_clips.size()) return {};
  std::size_t best = 0;
  // The strict comparison keeps the earlier root on a tie, so the roots must ascend for the lower
  // one to win.
  for (std::size_t i = 1; i < roots.size(); ++i)
    if (std::abs(midi - roots[i]) < std::abs(midi - roots[best])) best = i;
  // Three semitones above the root give 2^(3/12), about 1.189. On the root itself the ratio is 1
  // and the clip is copied at full length.
  const double ratio = std::pow(2.0, static_cast<double>(midi - roots[best]) / 12.0);
  return resample_pcm16_wav_by_pitch_ratio(root_clips[best], ratio);
}

WavBytes build_piano_chromatic_wav(int midi, std::span<const WavView, 6> piano_roots) {
  return build_chromatic_wav(midi, PIANO_ROOTS, piano_roots);
}

WavBytes build_music_box_chromatic_wav(int midi, std::span<const WavView, 4> music_box_roots) {
  return build_chromatic_wav(midi, MUSIC_BOX_ROOTS, music_box_roots);
}

}  // namespace kivo::audio_engine
