/*
 * Builds the shared state from the four components its creator supplies.
 */
#include "shell/shared_state.hpp"

#include "shell/bounds_writer.hpp"

namespace kivo::lib {

// bounds_writer copies bounds_save_generation, which must stay declared before it: members are
// initialised in declaration order, and the counter has to exist by then.
SharedAppState::SharedAppState(companion_activity::CompanionActivity activity_state,
                               magic_optimizer::MagicOptimizerController controller,
                               audio_engine::AudioEngineHandle audio,
                               user_settings::StoredUserPreferences default_preferences)
    : activity(std::move(activity_state)),
      magic_controller(std::move(controller)),
      audio_tx(std::move(audio)),
      preferences(std::move(default_preferences)),
      bounds_writer(std::make_shared<BoundsWriter>(bounds_save_generation)) {}

}  // namespace kivo::lib
