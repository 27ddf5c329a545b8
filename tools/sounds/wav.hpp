#pragma once
// PCM16 mono WAV files with the plain 44-byte header.
#include <cstdint>
#include <vector>

#include "dsp.hpp"

namespace kivo::sounds {

std::vector<std::uint8_t> encode_wav(const Signal& samples);

}  // namespace kivo::sounds
