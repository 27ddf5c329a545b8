/*
 * Builds the shared state by moving the activity, magic controller, audio handle and default
 * preferences into its members, so the caller gives up whatever it moves in.
 */
#include "app/shared_state.hpp"

namespace kivo::lib {

SharedAppState::SharedAppState(companion_activity::CompanionActivity activity_state,
                               magic_optimizer::MagicOptimizerController controller,
                               audio_engine::AudioEngineHandle audio,
                               user_settings::StoredUserPreferences default_preferences)
    : activity(std::move(activity_state)),
      magic_controller(std::move(controller)),
      audio_tx(std::move(audio)),
      preferences(std::move(default_preferences)) {}

}  // namespace kivo::lib
