#pragma once
// SDL2's audio entry points, loaded the first time a sound needs the device rather than when the
// program starts: SDL2 brings about fifteen libraries (PulseAudio, codecs, Wayland helpers) that a
// start-up which plays nothing would otherwise map and relocate before the pet can show.
#include <SDL.h>

#include <string>

namespace kivo::platform::linux_desktop {

struct SdlAudioLibrary {
  decltype(&::SDL_InitSubSystem) init_subsystem = nullptr;
  decltype(&::SDL_QuitSubSystem) quit_subsystem = nullptr;
  decltype(&::SDL_GetError) get_error = nullptr;
  decltype(&::SDL_OpenAudioDevice) open_audio_device = nullptr;
  decltype(&::SDL_PauseAudioDevice) pause_audio_device = nullptr;
  decltype(&::SDL_CloseAudioDevice) close_audio_device = nullptr;
  decltype(&::SDL_GetCurrentAudioDriver) current_audio_driver = nullptr;

  // Loads the library once and keeps it for the life of the process (SDL's threads run its code).
  // Null when it cannot be loaded; *error then says why, on every call.
  static const SdlAudioLibrary* get(std::string* error);
  // The same from a library file of the caller's choosing; for tests.
  static const SdlAudioLibrary* load_from(const char* file, std::string* error);
};

}  // namespace kivo::platform::linux_desktop
