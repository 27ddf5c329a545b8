#pragma once
// Small math helpers shared by the pose code and the drawing code.
#include <algorithm>
#include <cmath>

namespace kivo::art {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
  double x = 0;
  double y = 0;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }

inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline Vec lerp(Vec a, Vec b, double t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
inline double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

// Ease in and out; keeps transitions from starting or stopping with a jolt.
inline double smooth(double t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}
inline double ease_out(double t) {
  t = clamp01(t);
  return 1 - (1 - t) * (1 - t);
}
inline double ease_in(double t) {
  t = clamp01(t);
  return t * t;
}
// 0 at both ends, 1 in the middle.
inline double arc(double t) { return std::sin(kPi * clamp01(t)); }
// One full cycle per unit of t.
inline double wave(double t) { return std::sin(2 * kPi * t); }
inline double wave_cos(double t) { return std::cos(2 * kPi * t); }
inline double deg(double d) { return d * kPi / 180.0; }
// Rises from 0 to 1 over [a, b].
inline double window(double t, double a, double b) { return smooth((t - a) / (b - a)); }
// A bump that is 0 outside [a, b] and 1 at its middle.
inline double bump(double t, double a, double b) {
  if (t <= a || t >= b) return 0;
  return arc((t - a) / (b - a));
}

}  // namespace kivo::art
