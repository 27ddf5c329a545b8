/*
 * Implements the sample-level steps from which clips are built: noise, filtering, peak scaling,
 * edge fades and mixing. biquad returns a new signal, while normalize, fade_edges and add change
 * theirs in place. Mixing does not limit the sum, so normalize belongs after the last add.
 */
#include "dsp.hpp"

#include <algorithm>

namespace kivo::sounds {

double Noise::next01() {
  state_ += 0x6D2B79F5u;
  std::uint32_t t = state_;
  t = (t ^ (t >> 15)) * (t | 1u);
  t ^= t + ((t ^ (t >> 7)) * (t | 61u));
  return double(t ^ (t >> 14)) / 4294967296.0;
}

Signal biquad(const Signal& in, Filter type, double freq, double q) {
  // Keeps the frequency below half the sample rate; the upper limit is 19,845 Hz.
  freq = std::clamp(freq, 20.0, 0.45 * kRate);
  const double w0 = 2 * kPi * freq / kRate;
  const double alpha = std::sin(w0) / (2 * q);
  const double cw = std::cos(w0);
  double b0 = 0, b1 = 0, b2 = 0;
  switch (type) {
    case Filter::BandPass: b0 = alpha; b1 = 0; b2 = -alpha; break;
    case Filter::HighPass: b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2; break;
    case Filter::LowPass: b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2; break;
  }
  const double a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
  Signal out(in.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const double x = in[i];
    const double y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    out[i] = y;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
  }
  return out;
}

void normalize(Signal& s, double peak) {
  double m = 0;
  for (double v : s) m = std::max(m, std::abs(v));
  // Avoids dividing by a peak of zero, or blowing up rounding noise.
  if (m < 1e-9) return;
  for (double& v : s) v *= peak / m;
}

void fade_edges(Signal& s, int in_samples, int out_samples) {
  const int n = static_cast<int>(s.size());
  if (n == 0) return;
  // Capping each fade at half the clip stops them overlapping: 100 samples allow at most 50 each.
  in_samples = std::min(in_samples, n / 2);
  out_samples = std::min(out_samples, n / 2);
  for (int i = 0; i < in_samples; ++i) s[i] *= 0.5 - 0.5 * std::cos(kPi * i / in_samples);
  for (int i = 0; i < out_samples; ++i) s[n - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * i / out_samples);
  s[0] = 0;
  s[n - 1] = 0;
}

void add(Signal& out, const Signal& in, int offset, double gain) {
  for (size_t i = 0; i < in.size(); ++i) {
    const size_t j = i + static_cast<size_t>(offset);
    // Whatever would run past the end is dropped; out never grows.
    if (j >= out.size()) break;
    out[j] += gain * in[i];
  }
}

}  // namespace kivo::sounds
