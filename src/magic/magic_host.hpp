#pragma once
// What the magic optimizer needs from the program that runs it: the platform, the shared state a
// cast reads and changes, page events, the one preferences writer and the application to hand the
// focus back to. The shell implements it over its shared state; a running cast holds its host.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/audio_engine.hpp"
#include "companion/companion_activity.hpp"
#include "magic/controller.hpp"
#include "platform/platform.hpp"
#include "settings/preferences_store.hpp"
#include "settings/user_preferences.hpp"
#include "support/guarded.hpp"
#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::lib {

class MagicHost {
 public:
  virtual ~MagicHost() = default;

  virtual platform::Platform& platform() = 0;
  virtual support::Guarded<magic_optimizer::MagicOptimizerController>& magic_controller() = 0;
  // The perch controller inside holds the pet during a cast; the program's own keys are marked there.
  virtual support::Guarded<companion_activity::CompanionActivity>& activity() = 0;
  virtual support::Guarded<user_settings::StoredUserPreferences>& preferences() = 0;
  virtual audio_engine::AudioEngineHandle& audio() = 0;
  // The native texts are in English (else Chinese).
  virtual bool english() = 0;
  // To every page; an invalid name sends nothing.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  // Commits the change through the one preferences saver and, once saved, tells the pages.
  virtual support::Result<user_settings::StoredUserPreferences> commit_preferences(
      const user_settings::PreferencesChange& change) = 0;
  // The application the user came from; none when it is not known.
  virtual std::optional<std::int32_t> recorded_external_pid() = 0;
};

using MagicHostPtr = std::shared_ptr<MagicHost>;

}  // namespace kivo::lib
