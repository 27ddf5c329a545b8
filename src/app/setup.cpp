#include "app/setup.hpp"

namespace kivo::lib {

support::Status<> run_setup(AppHandle& app, const std::shared_ptr<companion_activity::PetOutbox>&, bool) {
  // No Dock icon and no application menu.
  app.platform().windows.set_activation_policy_accessory();
  return support::Done{};
}

}  // namespace kivo::lib
