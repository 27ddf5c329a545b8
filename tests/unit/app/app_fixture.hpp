#pragma once
// A started program on the simulated desktop, without the embedded assets: the shared state, the
// dispatcher and the two declared windows.
#include <memory>

#include "app/startup/startup.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace kivo::lib::testing {

struct StartedApp {
  explicit StartedApp(std::vector<std::string> args = {}) : desktop(platform::sim::SimOptions{args}) {
    startup = start_up(desktop.platform(), args, desktop.audio);
    platform::WindowSpec pet{"pet", "/pet.html", "Kivo", {180, 220}, std::nullopt};
    platform::WindowSpec panel{"optimizer", "/optimizer.html", "Kivo", {412, 280}, std::nullopt};
    panel.visible = false;
    (void)desktop.windows.create_windows({pet, panel});
  }

  AppHandle& app() { return *startup.app; }
  SharedAppState& state() { return startup.app->state(); }

  // Invokes a command as a page of `window` would and runs the main thread until it is answered.
  std::shared_ptr<platform::sim::RecordingReply> invoke(const std::string& command, json::Value args,
                                                        const std::string& window = "pet") {
    auto reply = std::make_shared<platform::sim::RecordingReply>();
    desktop.bridge.invoke(platform::PageCall{window, command, std::move(args), platform::CallOrigin::OwnPage}, reply);
    desktop.run_pending();
    return reply;
  }

  platform::sim::SimDesktop desktop;
  Startup startup;
};

}  // namespace kivo::lib::testing
