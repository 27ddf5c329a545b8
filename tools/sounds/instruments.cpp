// The recorded-note stand-ins: piano and music-box notes made by additive synthesis. The audio engine
// pitches them across the keyboard, so each is a clean single strike with a natural decay.
#include <algorithm>
#include <string>

#include "recipes.hpp"

namespace kivo::sounds {

namespace {

double midi_hz(int m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

Signal piano(int n, int midi) {
  const double f = midi_hz(midi);
  // Stiff strings: overtones sit slightly sharp, more so up the keyboard.
  const double inharm = 0.00012 * std::pow(f / 261.6, 0.8);
  const double brightness = std::clamp(0.92 - (midi - 48) / 80.0, 0.45, 0.92);
  const double detune[] = {-0.0009, 0.0, 0.0011};  // three strings, a touch apart
  Signal s(n, 0.0);
  for (int k = 1; k <= 18; ++k) {
    const double fk = k * f * std::sqrt(1 + inharm * k * k);
    if (fk > 11000) break;
    // Hammer spectrum: strong low partials, a soft dip around the 7th where the hammer strikes.
    double amp = std::pow(double(k), -1.15) * std::pow(brightness, k - 1.0);
    if (k == 7) amp *= 0.4;
    const double tau_fast = 0.06 / (1 + 0.4 * (k - 1)) * std::pow(261.6 / f, 0.25);
    const double tau_slow = 1.2 / (1 + 0.45 * (k - 1)) * std::pow(261.6 / f, 0.5);
    for (double d : detune) {
      const double fd = fk * (1 + d * (k == 1 ? 1.0 : 0.6));
      const double phase0 = 0.37 * k + d * 1000;
      for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double env = 0.5 * std::exp(-t / tau_fast) + 0.5 * std::exp(-t / tau_slow);
        s[i] += amp / 3 * env * std::sin(2 * kPi * fd * t + phase0);
      }
    }
  }
  // The felt's knock at the very start.
  Noise noise(1000u + static_cast<std::uint32_t>(midi));
  Signal knock(n, 0.0);
  for (int i = 0; i < std::min(n, 300); ++i) knock[i] = noise.next() * std::exp(-double(i) / 60);
  knock = biquad(knock, Filter::LowPass, std::min(6000.0, f * 6), 0.7);
  add(s, knock, 0, 0.06);
  normalize(s, 0.8);
  fade_edges(s, static_cast<int>(0.0012 * kRate), static_cast<int>(0.03 * kRate));
  return s;
}

Signal music_box(int n, int midi) {
  const double f = midi_hz(midi);
  Signal s(n, 0.0);
  // Comb tines ring as a clear fundamental with a bright, quickly dying upper mode.
  const double modes[][3] = {{1.0, 1.0, 0.32}, {2.0, 0.06, 0.12}, {3.0, 0.04, 0.05}, {6.22, 0.38, 0.022},
                             {10.9, 0.12, 0.008}};
  for (const auto& m : modes) {
    const double fm = f * m[0];
    if (fm > 16000) continue;
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / kRate;
      s[i] += m[1] * std::sin(2 * kPi * fm * t) * std::exp(-t / m[2]);
    }
  }
  Noise noise(2000u + static_cast<std::uint32_t>(midi));
  Signal pin(n, 0.0);
  for (int i = 0; i < std::min(n, 120); ++i) pin[i] = noise.next() * std::exp(-double(i) / 18);
  pin = biquad(pin, Filter::HighPass, 3000, 0.7);
  add(s, pin, 0, 0.2);
  normalize(s, 0.78);
  fade_edges(s, static_cast<int>(0.0008 * kRate), static_cast<int>(0.025 * kRate));
  return s;
}

}  // namespace

std::vector<Recipe> instrument_recipes() {
  static const std::string piano_names[] = {"piano_48", "piano_55", "piano_62", "piano_69", "piano_76", "piano_83"};
  static const std::string box_names[] = {"music_box_60", "music_box_67", "music_box_72", "music_box_79"};
  const int piano_roots[] = {48, 55, 62, 69, 76, 83};
  const int piano_ms[] = {275, 255, 240, 225, 210, 195};
  const int box_roots[] = {60, 67, 72, 79};
  std::vector<Recipe> v;
  for (int i = 0; i < 6; ++i) {
    const int m = piano_roots[i];
    v.push_back({piano_names[i], piano_ms[i], [m](int n) { return piano(n, m); }});
  }
  for (int i = 0; i < 4; ++i) {
    const int m = box_roots[i];
    v.push_back({box_names[i], 185, [m](int n) { return music_box(n, m); }});
  }
  return v;
}

}  // namespace kivo::sounds
