#pragma once
// Building blocks for the synthesised clips: a seeded noise source, cookbook biquads, envelopes.
#include <cmath>
#include <cstdint>
#include <vector>

namespace kivo::sounds {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
using Signal = std::vector<double>;

// Samples in a clip of `ms` milliseconds (rounded down).
inline int samples_for_ms(int ms) { return static_cast<int>(static_cast<std::int64_t>(ms) * kRate / 1000); }

// mulberry32: small, fast and the same on every machine.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double next01();                       // [0, 1)
  double next() { return next01() * 2 - 1; }  // [-1, 1)

 private:
  std::uint32_t state_;
};

enum class Filter { BandPass, HighPass, LowPass };
// One pass of an Audio EQ Cookbook second-order section over the whole signal, from zero state.
Signal biquad(const Signal& in, Filter type, double freq, double q);

// A band-pass whose centre follows `freq(t)` (t in seconds); the filter state carries across coefficient
// updates, so the sweep is smooth.
template <class F>
Signal sweep_bandpass(const Signal& in, F freq, double q) {
  Signal out(in.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double b0 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (i % 32 == 0) {
      const double f = std::fmin(std::fmax(freq(double(i) / kRate), 20.0), 0.45 * kRate);
      const double w0 = 2 * kPi * f / kRate;
      const double alpha = std::sin(w0) / (2 * q);
      b0 = alpha;
      b2 = -alpha;
      a0 = 1 + alpha;
      a1 = -2 * std::cos(w0);
      a2 = 1 - alpha;
    }
    const double y = (b0 * in[i] + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    out[i] = y;
    x2 = x1; x1 = in[i]; y2 = y1; y1 = y;
  }
  return out;
}

// Scales to the given peak (no-op on silence).
void normalize(Signal& s, double peak);
// Raised-cosine fades at both ends; the first and last samples end up exactly zero.
void fade_edges(Signal& s, int in_samples, int out_samples);
// A sine whose frequency follows `freq(t)` (t in seconds), integrated so glides stay smooth.
template <class F>
Signal glide(int n, F freq) {
  Signal s(n);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    s[i] = std::sin(phase);
    phase += 2 * kPi * freq(double(i) / kRate) / kRate;
  }
  return s;
}
// out[i] += gain * in[i] for i in range, starting at `offset` samples.
void add(Signal& out, const Signal& in, int offset = 0, double gain = 1);

}  // namespace kivo::sounds
