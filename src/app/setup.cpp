#include "app/setup.hpp"

#include "updater/registration/update_routes.hpp"

namespace kivo::lib {

support::Status<> run_setup(AppHandle& app, const std::shared_ptr<companion_activity::PetOutbox>&, bool) {
  // No Dock icon and no application menu.
  app.platform().windows.set_activation_policy_accessory();
  // After the agent bridge listeners, before the activity loop.
  start_silent_update_check(app);
  return support::Done{};
}

}  // namespace kivo::lib
