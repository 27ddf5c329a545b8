#include "wav.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::sounds {

namespace {
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void tag(std::vector<std::uint8_t>& out, const char* t) { out.insert(out.end(), t, t + 4); }
}  // namespace

std::vector<std::uint8_t> encode_wav(const Signal& samples) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  tag(out, "RIFF");
  put32(out, 36 + data_bytes);
  tag(out, "WAVE");
  tag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, kRate);
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  tag(out, "data");
  put32(out, data_bytes);
  for (double v : samples) {
    const double c = std::clamp(v, -1.0, 1.0) * 32767.0;
    put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c))));
  }
  return out;
}

}  // namespace kivo::sounds
