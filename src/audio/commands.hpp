#pragma once
// Bodies of the page commands of the sound subsystem; both always succeed.
#include <optional>
#include <string_view>

#include "audio/audio_engine.hpp"

namespace kivo::audio_engine {

// A known cue name is sent to the audio thread; anything else is ignored.
void play_interaction_sfx(const AudioEngineHandle& audio, std::string_view cue);
// An unknown mode previews nothing; an absent or unknown piece previews "fur_elise".
void preview_typing_tone_mode(const AudioEngineHandle& audio, std::string_view mode,
                              std::optional<std::string_view> piano_piece);

}  // namespace kivo::audio_engine
