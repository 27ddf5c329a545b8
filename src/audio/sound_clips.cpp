#include "audio/sound_clips.hpp"

#include <charconv>

#include "audio/sfx_cue.hpp"

namespace kivo::audio_engine {

std::string click_clip_name(unsigned i) { return "click_" + std::to_string(i) + ".wav"; }
std::string accent_clip_name(unsigned i) { return "accent_" + std::to_string(i) + ".wav"; }
std::string_view chime_tick_clip_name() { return "chime_tick.wav"; }
std::string cue_clip_name(unsigned cue) {
  return "cue_" + std::string(clip_cue_name(static_cast<ClipCue>(cue))) + ".wav";
}
std::string piano_clip_name(int midi) { return "piano_" + std::to_string(midi) + ".wav"; }
std::string music_box_clip_name(int midi) { return "music_box_" + std::to_string(midi) + ".wav"; }

SoundPack parse_sound_pack(std::span<const std::uint8_t> pack) {
  SoundPack out;
  const std::string_view text(reinterpret_cast<const char*>(pack.data()), pack.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t name_end = text.find('\n', pos);
    if (name_end == std::string_view::npos) {
      out.error = "sound pack: record without a size";
      break;
    }
    const std::size_t size_end = text.find('\n', name_end + 1);
    if (size_end == std::string_view::npos || size_end - name_end > 12) {
      out.error = "sound pack: bad size line";
      break;
    }
    std::size_t size = 0;
    const char* first = text.data() + name_end + 1;
    const char* last = text.data() + size_end;
    const auto parsed = std::from_chars(first, last, size);
    if (parsed.ec != std::errc() || parsed.ptr != last || size > text.size() - size_end - 1) {
      out.error = "sound pack: bad size line";
      break;
    }
    out.entries.push_back({std::string(text.substr(pos, name_end - pos)), pack.subspan(size_end + 1, size)});
    pos = size_end + 1 + size;
  }
  return out;
}

SoundClips clips_from_pack(const SoundPack& pack) {
  const auto find = [&](std::string_view name) -> WavView {
    for (const auto& e : pack.entries)
      if (e.name == name) return e.bytes;
    return {};
  };
  SoundClips clips;
  for (unsigned i = 0; i < clips.clicks.size(); ++i) clips.clicks[i] = find(click_clip_name(i));
  for (unsigned i = 0; i < clips.accents.size(); ++i) clips.accents[i] = find(accent_clip_name(i));
  clips.chime_tick = find(chime_tick_clip_name());
  for (unsigned i = 0; i < clips.cues.size(); ++i) clips.cues[i] = find(cue_clip_name(i));
  for (std::size_t i = 0; i < PIANO_ROOTS.size(); ++i) clips.piano_roots[i] = find(piano_clip_name(PIANO_ROOTS[i]));
  for (std::size_t i = 0; i < MUSIC_BOX_ROOTS.size(); ++i)
    clips.music_box_roots[i] = find(music_box_clip_name(MUSIC_BOX_ROOTS[i]));
  return clips;
}

}  // namespace kivo::audio_engine
