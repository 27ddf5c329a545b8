/*
 * Binds SDL2's audio functions at run time: load_from opens a library and fills a table of
 * function pointers, while get does so once per process and remembers either the table or the
 * reason for failure.
 */
#include "platform/linux/audio_sdl_library.hpp"

#include <memory>
#include <mutex>

#include "support/shared_library.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

}  // namespace

const SdlAudioLibrary* SdlAudioLibrary::load_from(const char* file, std::string* error) {
  support::SharedLibrary library = support::SharedLibrary::open(file, "SDL audio", error);
  if (!library) return nullptr;
  auto lib = std::make_unique<SdlAudioLibrary>();
  // Stops at the first symbol that cannot be resolved; a partly filled table is never returned.
  bool ok = library.resolve("SDL_InitSubSystem", lib->init_subsystem, error) &&
            library.resolve("SDL_QuitSubSystem", lib->quit_subsystem, error) &&
            library.resolve("SDL_GetError", lib->get_error, error) &&
            library.resolve("SDL_OpenAudioDevice", lib->open_audio_device, error) &&
            library.resolve("SDL_PauseAudioDevice", lib->pause_audio_device, error) &&
            library.resolve("SDL_CloseAudioDevice", lib->close_audio_device, error) &&
            library.resolve("SDL_GetCurrentAudioDriver", lib->current_audio_driver, error);
  if (!ok) {
    library.close();
    return nullptr;
  }
  return lib.release();  // kept, as the library is
}

const SdlAudioLibrary* SdlAudioLibrary::get(std::string* error) {
  static std::once_flag once;
  static const SdlAudioLibrary* loaded = nullptr;
  static std::string failure;
  // A failure is final as well: later calls copy out the stored text without trying to load again.
  std::call_once(once, [] { loaded = load_from(kSdlLibrary, &failure); });
  if (!loaded && error) *error = failure;
  return loaded;
}

}  // namespace kivo::platform::linux_desktop
