/*
 * Defines the order of the clip files and assigns loaded files to their fields by that same order.
 * The two functions must change together, since only the position links a name to its field.
 */
#include "audio/sound_clips.hpp"

#include "audio/sfx_cue.hpp"

namespace kivo::audio_engine {

std::vector<std::string> sound_clip_file_names() {
  std::vector<std::string> names;
  for (unsigned i = 0; i < 6; ++i) names.push_back("click_" + std::to_string(i) + ".wav");
  for (unsigned i = 0; i < 2; ++i) names.push_back("accent_" + std::to_string(i) + ".wav");
  names.push_back("chime_tick.wav");
  for (unsigned i = 0; i < kClipCueCount; ++i) names.push_back(std::string(clip_cue_name(static_cast<ClipCue>(i))) + ".wav");
  for (int midi : PIANO_ROOTS) names.push_back("piano_" + std::to_string(midi) + ".wav");
  for (int midi : MUSIC_BOX_ROOTS) names.push_back("music_box_" + std::to_string(midi) + ".wav");
  return names;
}

// The views point into `files`, which must outlive the returned clips.
SoundClips clips_from_files(const std::vector<std::vector<std::uint8_t>>& files) {
  SoundClips clips;
  std::size_t next = 0;
  const auto take = [&]() {
    // The position advances even when the file is missing.
    const std::size_t i = next++;
    return i < files.size() ? WavView(files[i]) : WavView{};
  };
  for (auto& c : clips.clicks) c = take();
  for (auto& c : clips.accents) c = take();
  clips.chime_tick = take();
  for (auto& c : clips.cues) c = take();
  for (auto& c : clips.piano_roots) c = take();
  for (auto& c : clips.music_box_roots) c = take();
  return clips;
}

}  // namespace kivo::audio_engine
