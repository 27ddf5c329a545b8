// The interaction cues: short, soft and friendly, each shaped after what it answers.
#include <algorithm>

#include "recipes.hpp"

namespace kivo::sounds {

namespace {

double t_of(int i) { return double(i) / kRate; }
// Quick attack, exponential tail.
double pluck_env(double t, double attack, double decay) {
  return std::min(1.0, t / attack) * std::exp(-std::max(0.0, t - attack) / decay);
}

// A bell-like strike: partials with their own decays.
Signal bell(int n, double f, double decay, double bright) {
  Signal s(n, 0.0);
  const double ratios[] = {1.0, 2.0, 2.76, 4.07, 5.40};
  const double gains[] = {1.0, 0.32, 0.35 * bright, 0.16 * bright, 0.1 * bright};
  for (int i = 0; i < n; ++i) {
    const double t = t_of(i);
    for (int k = 0; k < 5; ++k) {
      s[i] += gains[k] * std::sin(2 * kPi * f * ratios[k] * t) * pluck_env(t, 0.0015, decay / (1 + k * 0.8));
    }
  }
  return s;
}

Signal soft_thump(int n, std::uint32_t seed, double f0, double f1, double decay) {
  Signal s = glide(n, [&](double t) { return f1 + (f0 - f1) * std::exp(-t / 0.02); });
  Noise noise(seed);
  Signal hiss(n);
  for (int i = 0; i < n; ++i) hiss[i] = noise.next();
  hiss = biquad(hiss, Filter::LowPass, 900, 0.7);
  for (int i = 0; i < n; ++i) {
    const double t = t_of(i);
    s[i] = (s[i] + 0.9 * hiss[i] * std::exp(-t / 0.01)) * pluck_env(t, 0.002, decay);
  }
  return s;
}

Signal finish(Signal s, double peak) {
  normalize(s, peak);
  fade_edges(s, static_cast<int>(0.0015 * kRate), static_cast<int>(0.012 * kRate));
  return s;
}

// Two gentle pats and a warm little hum of contentment.
Signal pet_pat(int n) {
  Signal s(n, 0.0);
  add(s, soft_thump(n, 11u, 320, 180, 0.035), 0, 1.0);
  add(s, soft_thump(n, 12u, 300, 170, 0.035), samples_for_ms(105), 0.85);
  Signal hum = glide(n, [](double t) { return 620 + 260 * std::min(1.0, t / 0.12); });
  for (int i = 0; i < n; ++i) {
    const double t = t_of(i);
    s[i] += 0.28 * hum[i] * std::sin(kPi * std::min(1.0, t / 0.24)) * std::min(1.0, t / 0.03);
  }
  return finish(s, 0.7);
}

// Whoosh upwards.
Signal pet_lift(int n) {
  Signal s = glide(n, [](double t) { return 380 * std::pow(3.0, t / 0.13); });
  Noise noise(21u);
  Signal air(n);
  for (int i = 0; i < n; ++i) air[i] = noise.next();
  air = biquad(air, Filter::BandPass, 2400, 1.2);
  for (int i = 0; i < n; ++i) {
    const double t = t_of(i);
    const double env = std::sin(kPi * std::min(1.0, t / 0.13));
    s[i] = (0.8 * s[i] + 0.5 * air[i]) * env;
  }
  return finish(s, 0.62);
}

// A soft landing: a low bump with a tiny rebound.
Signal pet_land(int n) {
  Signal s(n, 0.0);
  add(s, soft_thump(n, 31u, 170, 70, 0.045), 0, 1.0);
  add(s, soft_thump(n, 32u, 220, 120, 0.02), samples_for_ms(80), 0.35);
  return finish(s, 0.75);
}

// Boop: a round note that drops in pitch.
Signal pet_poke(int n) {
  Signal s = glide(n, [](double t) { return 560 + 520 * std::exp(-t / 0.025); });
  Signal h = glide(n, [](double t) { return 2 * (560 + 520 * std::exp(-t / 0.025)); });
  for (int i = 0; i < n; ++i) s[i] = (s[i] + 0.18 * h[i]) * pluck_env(t_of(i), 0.003, 0.04);
  return finish(s, 0.68);
}

// Swish of a fluffy tail: a band of air sweeping up and back.
Signal pet_tail(int n) {
  Noise noise(41u);
  Signal raw(n);
  for (int i = 0; i < n; ++i) raw[i] = noise.next();
  Signal s = sweep_bandpass(raw, [](double t) { return 1400 + 3600 * std::sin(kPi * std::min(1.0, t / 0.19)); }, 1.6);
  s = biquad(s, Filter::LowPass, 7000, 0.7);
  for (int i = 0; i < n; ++i) {
    const double t = t_of(i) / 0.19;
    s[i] *= std::pow(std::sin(kPi * std::min(1.0, t)), 1.5);
  }
  return finish(s, 0.55);
}

// Wobbling, sinking whistle: seeing stars.
Signal pet_dizzy(int n) {
  Signal s = glide(n, [](double t) { return (880 - 1100 * t) * (1 + 0.06 * std::sin(2 * kPi * 13 * t)); });
  Signal o = glide(n, [](double t) { return 1.5 * (880 - 1100 * t) * (1 + 0.06 * std::sin(2 * kPi * 13 * t + 1)); });
  for (int i = 0; i < n; ++i) {
    const double t = t_of(i);
    s[i] = (s[i] + 0.3 * o[i]) * std::min(1.0, t / 0.01) * (1 - 0.5 * t / 0.28);
  }
  return finish(s, 0.5);
}

// A bright rising arpeggio.
Signal pet_combo(int n) {
  Signal s(n, 0.0);
  const double notes[] = {1046.5, 1318.5, 1568.0, 2093.0};
  for (int k = 0; k < 4; ++k) {
    add(s, bell(n, notes[k], 0.09, 0.6), samples_for_ms(k * 45), k == 3 ? 1.0 : 0.8);
  }
  return finish(s, 0.6);
}

// A bubble: a fast upward chirp that ends in a tiny click.
Signal bubble_pop(int n) {
  Signal s = glide(n, [](double t) { return 420 + 1500 * std::min(1.0, t / 0.03); });
  for (int i = 0; i < n; ++i) s[i] *= pluck_env(t_of(i), 0.004, 0.022);
  Noise noise(61u);
  const int at = samples_for_ms(28);
  for (int i = 0; i < samples_for_ms(4) && at + i < n; ++i) {
    s[at + i] += 0.4 * noise.next() * std::exp(-double(i) / 40);
  }
  return finish(s, 0.62);
}

// Two soft ticks going up: a panel opening.
Signal panel_open(int n) {
  Signal s(n, 0.0);
  add(s, bell(n, 1174.7, 0.018, 0.3), 0, 0.8);
  add(s, bell(n, 1760.0, 0.022, 0.3), samples_for_ms(24), 1.0);
  return finish(s, 0.5);
}

// A small, satisfied two-note chime.
Signal optimize_done(int n) {
  Signal s(n, 0.0);
  add(s, bell(n, 1568.0, 0.09, 0.8), 0, 0.85);
  add(s, bell(n, 2349.3, 0.11, 0.8), samples_for_ms(70), 1.0);
  return finish(s, 0.58);
}

// A quick "ting".
Signal prompt_copied(int n) {
  Signal s = bell(n, 2217.5, 0.02, 0.5);
  return finish(s, 0.55);
}

}  // namespace

std::vector<Recipe> cue_recipes() {
  return {
      {"pet_pat", 240, pet_pat},       {"pet_lift", 130, pet_lift},         {"pet_land", 150, pet_land},
      {"pet_poke", 115, pet_poke},     {"pet_tail", 190, pet_tail},         {"pet_dizzy", 280, pet_dizzy},
      {"pet_combo", 240, pet_combo},   {"bubble_pop", 95, bubble_pop},      {"panel_open", 64, panel_open},
      {"optimize_done", 220, optimize_done}, {"prompt_copied", 54, prompt_copied},
  };
}

}  // namespace kivo::sounds
