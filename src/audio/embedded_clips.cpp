/*
 * Unpacks the linked sound pack into clips on the first call and returns that same object
 * afterwards; a build without the pack returns default clips.
 */
#include "audio/sound_clips.hpp"

#ifdef KIVO_HAVE_SOUND_PACK
#include "support/embed.hpp"
KIVO_EMBED_DECLARE(kivo_sound_pack)
#endif

namespace kivo::audio_engine {

const SoundClips& embedded_sound_clips() {
#ifdef KIVO_HAVE_SOUND_PACK
  // Static, so that it lives as long as the clips built from it.
  static const SoundPack pack = [] {
    const std::string_view bytes = kivo_embedded_kivo_sound_pack();
    return parse_sound_pack({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }();
  static const SoundClips clips = clips_from_pack(pack);
#else
  static const SoundClips clips{};
#endif
  return clips;
}

}  // namespace kivo::audio_engine
