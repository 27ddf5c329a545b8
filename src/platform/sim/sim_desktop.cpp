/*
 * Builds the simulated services into one object and hands them out together as a Platform. They
 * share one call log, one clock and one scheduler, so the member order in the header matters:
 * those are built first and destroyed last. The program's own process is registered as a running
 * application once the members exist.
 */
#include "platform/sim/sim_desktop.hpp"

namespace kivo::platform::sim {
namespace {

class SilentOutput final : public AudioOutput {
 public:
  CreatedPlayer create_player(std::span<const std::uint8_t>, bool) override {
    return CreatedPlayer{nullptr, "no audio output"};
  }
  unsigned period_frames() const override { return 0; }
  unsigned sample_rate() const override { return 44100; }
};

// Fills owned only when no clock was given. manual_clock_ is declared before clock_, so it already
// exists when this writes to it.
support::Clock* pick_clock(SimOptions& options, std::unique_ptr<support::ManualClock>& owned) {
  if (options.clock) return options.clock;
  owned = std::make_unique<support::ManualClock>();
  return owned.get();
}

}  // namespace

std::shared_ptr<AudioOutput> silent_audio_output() { return std::make_shared<SilentOutput>(); }

SimDesktop::SimDesktop(SimOptions options)
    : clock_(pick_clock(options, manual_clock_)),
      scheduler(*clock_, options.task_mode),
      process(options.args, log),
      windows(scheduler, log, options.app.identifier),
      bridge(scheduler, windows, options.app),
      menus(scheduler, log),
      shortcuts(scheduler, log),
      login_item(log),
      launcher(log),
      pasteboard(log),
      keyboard(log),
      workspace(log),
      accessibility(*clock_),
      keychain(log),
      audio(options.audio ? options.audio : silent_audio_output()) {
  // The program itself is a running application.
  workspace.add_app(RunningApp{process.pid(), options.app.name, options.app.identifier});
}

// Jobs are refused from here on, before the first service is destroyed.
SimDesktop::~SimDesktop() { scheduler.stop(); }

Platform SimDesktop::platform() {
  return Platform{scheduler, process,  windows,   bridge,        menus,         shortcuts, login_item, launcher,
                  pasteboard, keyboard, workspace, input, accessibility, keychain, audio};
}

}  // namespace kivo::platform::sim
