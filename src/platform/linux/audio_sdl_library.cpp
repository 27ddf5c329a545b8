#include "platform/linux/audio_sdl_library.hpp"

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace kivo::platform::linux_desktop {
namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

template <class Fn>
bool resolve(void* handle, const char* name, Fn& out, std::string* error) {
  out = reinterpret_cast<Fn>(::dlsym(handle, name));
  if (out) return true;
  if (error) *error = std::string("SDL audio: ") + name + " is missing from the SDL2 library";
  return false;
}

}  // namespace

const SdlAudioLibrary* SdlAudioLibrary::load_from(const char* file, std::string* error) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* why = ::dlerror();
      *error = std::string("SDL audio: cannot load ") + file + (why ? std::string(" (") + why + ")" : std::string());
    }
    return nullptr;
  }
  auto lib = std::make_unique<SdlAudioLibrary>();
  bool ok = resolve(handle, "SDL_InitSubSystem", lib->init_subsystem, error) &&
            resolve(handle, "SDL_QuitSubSystem", lib->quit_subsystem, error) &&
            resolve(handle, "SDL_GetError", lib->get_error, error) &&
            resolve(handle, "SDL_OpenAudioDevice", lib->open_audio_device, error) &&
            resolve(handle, "SDL_PauseAudioDevice", lib->pause_audio_device, error) &&
            resolve(handle, "SDL_CloseAudioDevice", lib->close_audio_device, error) &&
            resolve(handle, "SDL_GetCurrentAudioDriver", lib->current_audio_driver, error);
  if (!ok) {
    ::dlclose(handle);
    return nullptr;
  }
  return lib.release();  // kept, as the library is
}

const SdlAudioLibrary* SdlAudioLibrary::get(std::string* error) {
  static std::once_flag once;
  static const SdlAudioLibrary* loaded = nullptr;
  static std::string failure;
  std::call_once(once, [] { loaded = load_from(kSdlLibrary, &failure); });
  if (!loaded && error) *error = failure;
  return loaded;
}

}  // namespace kivo::platform::linux_desktop
