/*
 * Maps cue names to sound events and gives each recorded clip its name and gain. Clip names are
 * looked up in one table, while the two names without a single clip of their own are handled after
 * it.
 */
#include "audio/sfx_cue.hpp"

#include <array>

#include "support/unicode.hpp"

namespace kivo::audio_engine {

std::atomic<std::uint64_t> LOCAL_PANEL_KEY_SEQ{1};

namespace {

struct ClipCueInfo {
  std::string_view name;
  float gain;
};

// Indexed by the value of ClipCue, so the rows must keep the order of the enumerators.
constexpr std::array<ClipCueInfo, kClipCueCount> kClipCues = {{
    {"pet_pat", 1.0f},
    {"pet_lift", 0.76f},
    {"pet_land", 0.82f},
    {"pet_poke", 0.88f},
    {"pet_tail", 0.88f},
    {"pet_dizzy", 0.84f},
    {"pet_combo", 0.92f},
    {"bubble_pop", 0.86f},
    {"panel_open", 1.0f},
    {"optimize_done", 1.0f},
    {"prompt_copied", 1.0f},
}};

}  // namespace

std::string_view clip_cue_name(ClipCue cue) { return kClipCues[static_cast<std::size_t>(cue)].name; }
float clip_cue_gain(ClipCue cue) { return kClipCues[static_cast<std::size_t>(cue)].gain; }

std::optional<SfxCue> sfx_cue_from_name(std::string_view raw) {
  const std::string_view name = support::trim_white_space(raw);
  for (std::size_t i = 0; i < kClipCues.size(); ++i)
    if (kClipCues[i].name == name) return SfxCue{static_cast<ClipCue>(i)};
  if (name == "magic_suggest") return SfxCue{MagicSuggest{}};
  if (name == "typing_key_local") {
    // fetch_add returns the value before the increment, so the first strike gets 1. Relaxed order
    // is enough for distinct numbers, as no other data is published through the counter.
    const std::uint64_t seq = LOCAL_PANEL_KEY_SEQ.fetch_add(1, std::memory_order_relaxed);
    return SfxCue{KeyStrike{1, false, true, seq}};
  }
  return std::nullopt;
}

}  // namespace kivo::audio_engine
