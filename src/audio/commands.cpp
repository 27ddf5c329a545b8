/*
 * Resolves the names sent by the pages into typed values and passes them to the audio engine,
 * stopping quietly when a cue or mode is unknown.
 */
#include "audio/commands.hpp"

namespace kivo::audio_engine {

void play_interaction_sfx(const AudioEngineHandle& audio, std::string_view cue) {
  if (auto resolved = sfx_cue_from_name(cue)) audio.send(Cue{*resolved});
}

void preview_typing_tone_mode(const AudioEngineHandle& audio, std::string_view mode,
                              std::optional<std::string_view> piano_piece) {
  const auto resolved = tone_mode_from_name(mode);
  if (!resolved) return;
  audio.preview_tone_mode(*resolved, piano_piece ? piece_from_name(*piano_piece) : std::nullopt);
}

}  // namespace kivo::audio_engine
