/*
 * Converts tone modes and piano pieces to and from their stored names, and brings volumes into
 * range. Enum values double as indexes into the name tables, so table order must follow the enum
 * values. Unknown names give nullopt, leaving the fallback to the caller.
 */
#include "audio/audio_settings.hpp"

#include <array>
#include <cmath>

#include "support/unicode.hpp"

namespace kivo::audio_engine {
namespace {

float sanitize_one(float value, float fallback) {
  // NaN must be caught before the clamp, because both comparisons below are false for it and it
  // would pass through. A typing volume of NaN becomes 0.42, while 1.7 becomes 1.
  if (!std::isfinite(value)) return fallback;
  return value < 0.f ? 0.f : value > 1.f ? 1.f : value;
}

}  // namespace

// The index is not range-checked, so a mode must hold a declared value.
std::string_view name_of(TypingToneMode mode) { return kToneModeNames[static_cast<std::size_t>(mode)]; }
std::string_view name_of(PianoPieceId piece) { return kPianoPieceNames[static_cast<std::size_t>(piece)]; }

std::optional<TypingToneMode> tone_mode_from_exact(std::string_view name) {
  for (std::size_t i = 0; i < kToneModeNames.size(); ++i)
    if (kToneModeNames[i] == name) return static_cast<TypingToneMode>(i);
  return std::nullopt;
}

std::optional<PianoPieceId> piece_from_exact(std::string_view name) {
  for (std::size_t i = 0; i < kPianoPieceNames.size(); ++i)
    if (kPianoPieceNames[i] == name) return static_cast<PianoPieceId>(i);
  return std::nullopt;
}

std::optional<TypingToneMode> tone_mode_from_name(std::string_view text) {
  return tone_mode_from_exact(support::trim_white_space(text));
}

std::optional<PianoPieceId> piece_from_name(std::string_view text) {
  return piece_from_exact(support::trim_white_space(text));
}

AudioSettings sanitize_volumes(AudioSettings settings) {
  settings.typingVolume = sanitize_one(settings.typingVolume, kDefaultTypingVolume);
  settings.interactionVolume = sanitize_one(settings.interactionVolume, kDefaultInteractionVolume);
  return settings;
}

}  // namespace kivo::audio_engine
