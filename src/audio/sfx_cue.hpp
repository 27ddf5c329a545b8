#pragma once
// The sound events of the audio queue and the commands that carry them.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "audio/audio_settings.hpp"

namespace kivo::audio_engine {

struct KeyStrike {
  std::uint8_t count = 1;         // strikes folded into this message
  bool perched = false;           // the pet sat on another application's window: softer
  bool from_local_panel = false;  // struck in the optimizer panel's own prompt box
  std::uint64_t sequence = 0;     // entropy for the tone modes
  bool operator==(const KeyStrike&) const = default;
};

struct PreviewNote {
  std::uint8_t index = 0;
  PianoPieceId piece = PianoPieceId::FurElise;
  TypingToneMode mode = TypingToneMode::Pebble;
  bool operator==(const PreviewNote&) const = default;
};

struct MagicSuggest {
  bool operator==(const MagicSuggest&) const = default;
};

struct MagicChimeNote {
  std::uint8_t index = 0;  // 0..3
  bool operator==(const MagicChimeNote&) const = default;
};

// One recorded clip each; the order is also the order of the cue banks.
enum class ClipCue : std::uint8_t {
  PetPat,
  PetLift,
  PetLand,
  PetPoke,
  PetTail,
  PetDizzy,
  PetCombo,
  BubblePop,
  PanelOpen,
  OptimizeDone,
  PromptCopied,
};
inline constexpr unsigned kClipCueCount = 11;

using SfxCue = std::variant<KeyStrike, PreviewNote, MagicSuggest, MagicChimeNote, ClipCue>;

// Numbers the key strikes of the panel's prompt box; the first is 1.
extern std::atomic<std::uint64_t> LOCAL_PANEL_KEY_SEQ;

// Page cue names, trimmed of Unicode white space, exact case. "typing_key_local" draws a
// sequence number from LOCAL_PANEL_KEY_SEQ.
std::optional<SfxCue> sfx_cue_from_name(std::string_view name);

std::string_view clip_cue_name(ClipCue cue);
// Loudness of a cue clip relative to interactionVolume.
float clip_cue_gain(ClipCue cue);

}  // namespace kivo::audio_engine
