// Key clicks: a short half-sine knock plus noise rung through a few resonant bands, like a pebble
// key cap. The accent clicks are a deeper, rounder version for emphasised strikes.
#include <algorithm>

#include "recipes.hpp"

namespace kivo::sounds {

namespace {

struct Band {
  double freq;
  bool scaled;  // follows the variant's pitch
  double q;
  double weight;
  double decay;  // seconds
};

Signal knock(int n, std::uint32_t seed, double pitch, const std::vector<Band>& bands, double noise_decay,
             double body_hz) {
  const int transient = std::max(5, static_cast<int>(0.00054 * kRate));
  Noise noise(seed);
  Signal exc(n);
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    const double knock = i < transient ? 0.85 * std::sin(kPi * i / transient) : 0.0;
    exc[i] = knock + noise.next() * std::min(1.0, t / 0.00048) * std::exp(-t / noise_decay);
  }
  Signal sum(n, 0.0);
  for (const Band& b : bands) {
    const Signal f = biquad(exc, Filter::BandPass, b.scaled ? b.freq * pitch : b.freq, b.q);
    for (int i = 0; i < n; ++i) sum[i] += b.weight * std::exp(-double(i) / kRate / b.decay) * f[i];
  }
  if (body_hz > 0) {
    // A low body under the accent keys.
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / kRate;
      sum[i] += 0.35 * std::sin(2 * kPi * body_hz * pitch * t) * std::exp(-t / 0.006) * std::min(1.0, t / 0.0008);
    }
  }
  for (double& v : sum) v = std::tanh(1.32 * v);
  Signal out = biquad(biquad(sum, Filter::HighPass, 155, 0.707), Filter::LowPass, 9200, 0.82);
  normalize(out, 0.68);
  // Linear fade over the last 5 ms, then exact zeros at the ends.
  const int fade = static_cast<int>(0.005 * kRate);
  for (int i = 0; i < fade && i < n; ++i) out[n - 1 - i] *= double(i) / fade;
  out[0] = 0;
  out[n - 1] = 0;
  return out;
}

const std::vector<Band> kPebble{{268, true, 2.4, 0.76, 0.0066}, {1080, true, 4.1, 1.62, 0.0064},
                                {1980, true, 3.8, 1.58, 0.0048}, {3880, true, 3.1, 1.85, 0.003},
                                {5650, false, 2.3, 1.0, 0.0015}};
const std::vector<Band> kAccent{{210, true, 2.0, 1.1, 0.009}, {760, true, 3.6, 1.7, 0.008},
                                {1480, true, 3.4, 1.3, 0.0058}, {2900, true, 3.0, 1.2, 0.0036},
                                {5200, false, 2.3, 0.6, 0.0016}};

Recipe click(int r) {
  static const double pitch[] = {0.962, 0.984, 1.0, 1.018, 1.034, 1.05};
  static const char* names[] = {"click_0", "click_1", "click_2", "click_3", "click_4", "click_5"};
  return {names[r], 36, [r](int n) { return knock(n, 5349633u + 257u * r, pitch[r], kPebble, 0.0019, 0); }};
}

Signal chime_tick(int n) {
  // A small bell struck once: inharmonic partials with short decays over a tiny knock.
  Signal s(n, 0.0);
  const double f = 2637.0;
  const double partials[][3] = {{1.0, 1.0, 0.018}, {2.76, 0.45, 0.009}, {5.40, 0.22, 0.005}, {8.93, 0.1, 0.003}};
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    for (const auto& p : partials) s[i] += p[1] * std::sin(2 * kPi * f * p[0] * t) * std::exp(-t / p[2]);
  }
  Noise noise(90210u);
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    s[i] += 0.3 * noise.next() * std::exp(-t / 0.0008);
  }
  s = biquad(s, Filter::HighPass, 400, 0.707);
  normalize(s, 0.62);
  fade_edges(s, 22, static_cast<int>(0.008 * kRate));
  return s;
}

}  // namespace

std::vector<Recipe> click_recipes() {
  std::vector<Recipe> v;
  for (int r = 0; r < 6; ++r) v.push_back(click(r));
  v.push_back({"accent_0", 44, [](int n) { return knock(n, 7719001u, 0.96, kAccent, 0.0026, 190); }});
  v.push_back({"accent_1", 44, [](int n) { return knock(n, 7719258u, 1.04, kAccent, 0.0026, 190); }});
  v.push_back({"chime_tick", 42, chime_tick});
  return v;
}

}  // namespace kivo::sounds
