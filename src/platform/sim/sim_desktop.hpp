#pragma once
// The whole simulated desktop: one object owning every simulated service, handing out the
// Platform view that behaviour code uses, and exposing the simulation controls to tests and to
// the headless host.
#include <memory>

#include "platform/platform.hpp"
#include "platform/sim/sim_accessibility.hpp"
#include "platform/sim/sim_bridge.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_log.hpp"
#include "platform/sim/sim_scheduler.hpp"
#include "platform/sim/sim_services.hpp"
#include "platform/sim/sim_windows.hpp"

namespace kivo::platform::sim {

struct SimOptions {
  std::vector<std::string> args;
  AppInfo app{"KivoTovli", "0.0.0", "sim.kivo"};
  // Null: a ManualClock owned by the desktop.
  support::Clock* clock = nullptr;
  SimScheduler::TaskMode task_mode = SimScheduler::TaskMode::Inline;
  // Null: no audio output (players cannot be created).
  std::shared_ptr<AudioOutput> audio;
};

class SimDesktop {
 public:
  explicit SimDesktop(SimOptions options = {});
  ~SimDesktop();

  Platform platform();

  support::Clock& clock() { return *clock_; }
  // Only when the desktop owns a ManualClock; nullptr otherwise.
  support::ManualClock* manual_clock() { return manual_clock_.get(); }

  CallLog log;
  std::unique_ptr<support::ManualClock> manual_clock_;
  support::Clock* clock_;
  SimScheduler scheduler;
  SimProcess process;
  SimWindowSystem windows;
  SimPageBridge bridge;
  SimMenus menus;
  SimShortcuts shortcuts;
  SimLaunchAtLogin login_item;
  SimLauncher launcher;
  SimPasteboard pasteboard;
  SimKeyboard keyboard;
  SimWorkspace workspace;
  SimInput input;
  SimAccessibility accessibility;
  SimKeychain keychain;
  std::shared_ptr<AudioOutput> audio;

  // Runs main-thread jobs until none is left (tests).
  std::size_t run_pending() { return scheduler.run_pending(); }
};

// An audio output that has no device: every player fails to be made.
std::shared_ptr<AudioOutput> silent_audio_output();

}  // namespace kivo::platform::sim
