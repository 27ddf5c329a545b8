/*
 * Turns a signal into WAV bytes: a 44-byte header, then one little-endian 16-bit sample per value.
 * The buffer is sized first and filled front to back without bounds checks, so the writes must add
 * up to exactly that size.
 */
#include "wav.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kivo::sounds {

namespace {
// Writes into a buffer sized up front: the whole file length is known before the first byte.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u16(std::uint16_t v) {
    out_[at_++] = static_cast<std::uint8_t>(v);
    out_[at_++] = static_cast<std::uint8_t>(v >> 8);
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void tag(const char (&t)[5]) {
    for (int i = 0; i < 4; ++i) out_[at_++] = static_cast<std::uint8_t>(t[i]);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t at_ = 0;
};
}  // namespace

std::vector<std::uint8_t> encode_wav(const Signal& samples) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out(44 + std::size_t{data_bytes});
  ByteWriter w(out);
  w.tag("RIFF");
  // Counts what follows this field: 44 - 8 = 36 header bytes plus the samples.
  w.u32(36 + data_bytes);
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(16);
  w.u16(1);  // PCM
  w.u16(1);  // mono
  w.u32(kRate);
  w.u32(kRate * 2);
  w.u16(2);
  w.u16(16);
  w.tag("data");
  w.u32(data_bytes);
  for (double v : samples) {
    // Clamping first keeps the value within 16 bits: 1.5 gives 32767 instead of wrapping, and -1.0
    // gives -32767.
    const double c = std::clamp(v, -1.0, 1.0) * 32767.0;
    w.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c))));
  }
  return out;
}

}  // namespace kivo::sounds
