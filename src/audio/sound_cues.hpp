#pragma once
// The magic optimizer's sounds and the tone-mode previews.
#include <array>
#include <chrono>
#include <cstdint>

#include "audio/articulation.hpp"
#include "audio/audio_settings.hpp"

namespace kivo::audio_engine {

inline constexpr std::array<int, 4> MAGIC_CHIME_NOTES = {72, 76, 79, 84};
inline constexpr std::array<int, 4> CHORD_FLOW_PREVIEW_NOTES = {65, 69, 72, 76};
inline constexpr auto kMagicChimeSpacing = std::chrono::milliseconds(56);

Articulation magic_suggest_articulation();
Articulation magic_chime_articulation(std::uint8_t index);  // only the two low bits count
Articulation build_mode_preview_articulation(TypingToneMode mode, PianoPieceId piece, std::uint8_t index);

struct PreviewShape {
  unsigned notes;
  std::chrono::milliseconds spacing;
};
// Six notes 108 ms apart for the melodic modes, four 88 ms apart otherwise.
PreviewShape preview_shape(TypingToneMode mode);

}  // namespace kivo::audio_engine
