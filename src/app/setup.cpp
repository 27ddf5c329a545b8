#include "app/setup.hpp"

#include "companion/registration/agent_routes.hpp"
#include "settings/registration/settings_routes.hpp"
#include "updater/registration/update_routes.hpp"

namespace kivo::lib {

support::Status<> run_setup(AppHandle& app, const std::shared_ptr<companion_activity::PetOutbox>&, bool) {
  // No Dock icon and no application menu.
  app.platform().windows.set_activation_policy_accessory();
  load_companion_enabled_at_setup(app);
  load_preferences_at_setup(app);
  agent_bridge::spawn_loopback_listener(app);
  // After the agent bridge listeners, before the activity loop.
  start_silent_update_check(app);
  return support::Done{};
}

}  // namespace kivo::lib
