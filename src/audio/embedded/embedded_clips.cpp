// The generated clips, linked in by CMake when the sound generator is part of the build.
#include "audio/sound_clips.hpp"

#ifdef KIVO_HAVE_SOUND_CLIPS
#include <array>

#include "support/embed.hpp"

// Each name declared here is called below with the prefix kivo_embedded_, so a new clip needs both
// a declaration and an entry in the list.
KIVO_EMBED_DECLARE(sound_click_0)
KIVO_EMBED_DECLARE(sound_click_1)
KIVO_EMBED_DECLARE(sound_click_2)
KIVO_EMBED_DECLARE(sound_click_3)
KIVO_EMBED_DECLARE(sound_click_4)
KIVO_EMBED_DECLARE(sound_click_5)
KIVO_EMBED_DECLARE(sound_accent_0)
KIVO_EMBED_DECLARE(sound_accent_1)
KIVO_EMBED_DECLARE(sound_chime_tick)
KIVO_EMBED_DECLARE(sound_pet_pat)
KIVO_EMBED_DECLARE(sound_pet_lift)
KIVO_EMBED_DECLARE(sound_pet_land)
KIVO_EMBED_DECLARE(sound_pet_poke)
KIVO_EMBED_DECLARE(sound_pet_tail)
KIVO_EMBED_DECLARE(sound_pet_dizzy)
KIVO_EMBED_DECLARE(sound_pet_combo)
KIVO_EMBED_DECLARE(sound_bubble_pop)
KIVO_EMBED_DECLARE(sound_panel_open)
KIVO_EMBED_DECLARE(sound_optimize_done)
KIVO_EMBED_DECLARE(sound_prompt_copied)
KIVO_EMBED_DECLARE(sound_piano_48)
KIVO_EMBED_DECLARE(sound_piano_55)
KIVO_EMBED_DECLARE(sound_piano_62)
KIVO_EMBED_DECLARE(sound_piano_69)
KIVO_EMBED_DECLARE(sound_piano_76)
KIVO_EMBED_DECLARE(sound_piano_83)
KIVO_EMBED_DECLARE(sound_music_box_60)
KIVO_EMBED_DECLARE(sound_music_box_67)
KIVO_EMBED_DECLARE(sound_music_box_72)
KIVO_EMBED_DECLARE(sound_music_box_79)
#endif

namespace kivo::audio_engine {

// The clips are put together on the first call and kept for the life of the program;
// initialization of a local static is thread-safe, and later calls return the same object.
const SoundClips& embedded_sound_clips() {
#ifdef KIVO_HAVE_SOUND_CLIPS
  static const SoundClips clips = [] {
    // Adapts the embedded characters to the byte pointer and length that WavView takes.
    const auto view = [](std::string_view b) { return WavView(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()); };
    // The order is a contract with the loops below, which hand out entries by position and not by
    // name. A clip inserted or moved here shifts all those after it, so list and destination
    // arrays must change together.
    const std::array<WavView, 30> all = {
      view(kivo_embedded_sound_click_0()),
      view(kivo_embedded_sound_click_1()),
      view(kivo_embedded_sound_click_2()),
      view(kivo_embedded_sound_click_3()),
      view(kivo_embedded_sound_click_4()),
      view(kivo_embedded_sound_click_5()),
      view(kivo_embedded_sound_accent_0()),
      view(kivo_embedded_sound_accent_1()),
      view(kivo_embedded_sound_chime_tick()),
      view(kivo_embedded_sound_pet_pat()),
      view(kivo_embedded_sound_pet_lift()),
      view(kivo_embedded_sound_pet_land()),
      view(kivo_embedded_sound_pet_poke()),
      view(kivo_embedded_sound_pet_tail()),
      view(kivo_embedded_sound_pet_dizzy()),
      view(kivo_embedded_sound_pet_combo()),
      view(kivo_embedded_sound_bubble_pop()),
      view(kivo_embedded_sound_panel_open()),
      view(kivo_embedded_sound_optimize_done()),
      view(kivo_embedded_sound_prompt_copied()),
      view(kivo_embedded_sound_piano_48()),
      view(kivo_embedded_sound_piano_55()),
      view(kivo_embedded_sound_piano_62()),
      view(kivo_embedded_sound_piano_69()),
      view(kivo_embedded_sound_piano_76()),
      view(kivo_embedded_sound_piano_83()),
      view(kivo_embedded_sound_music_box_60()),
      view(kivo_embedded_sound_music_box_67()),
      view(kivo_embedded_sound_music_box_72()),
      view(kivo_embedded_sound_music_box_79())};
    SoundClips c;
    // One running index serves all the groups, and each loop takes as many entries as its array
    // holds. With six clicks and two accents, i is 8 at the chime tick, which is the place of
    // sound_chime_tick in the list; the cues then start at 9 and the piano roots at 20. The sizes
    // must add up to no more than 30, since all[i++] is not bounds-checked.
    std::size_t i = 0;
    for (auto& v : c.clicks) v = all[i++];
    for (auto& v : c.accents) v = all[i++];
    c.chime_tick = all[i++];
    for (auto& v : c.cues) v = all[i++];
    for (auto& v : c.piano_roots) v = all[i++];
    for (auto& v : c.music_box_roots) v = all[i++];
    return c;
  }();
#else
  // Without generated clips the caller still gets a valid reference, to a default SoundClips.
  static const SoundClips clips{};
#endif
  return clips;
}

}  // namespace kivo::audio_engine
