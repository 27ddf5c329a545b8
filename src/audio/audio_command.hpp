#pragma once
#include <variant>

#include "audio/audio_settings.hpp"
#include "audio/sfx_cue.hpp"

namespace kivo::audio_engine {

struct Cue {
  SfxCue cue;
};
struct UpdateSettings {
  AudioSettings settings;  // senders sanitise the volumes first
};
struct SetCompanionActive {
  bool active = true;  // off silences desktop key strikes, not the panel's own
};

// A tone-mode preview, its notes timed by the audio thread; a new one replaces a running one.
struct StartPreview {
  TypingToneMode mode = TypingToneMode::Pebble;
  PianoPieceId piece = PianoPieceId::FurElise;
};
// The four notes of the magic cast's chime, timed by the audio thread.
struct StartMagicChime {};

// The message of the audio queue.
using AudioCommand = std::variant<Cue, UpdateSettings, SetCompanionActive, StartPreview, StartMagicChime>;

}  // namespace kivo::audio_engine
