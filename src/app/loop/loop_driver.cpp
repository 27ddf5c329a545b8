// Paces the activity loop: every 8 ms while something moves, otherwise asleep until the next slow
// tick, the next input event or a probe's answer, so that an idle desktop does not wake the
// machine 125 times a second. Missed ticks are skipped, never replayed.
#include <algorithm>
#include <thread>

#include "app/loop/activity_loop.hpp"
#include "app/loop/event_forwarder.hpp"
#include "app/loop/input_wake.hpp"
#include "support/fatal.hpp"

namespace kivo::companion_activity {
namespace {

void drive(lib::AppHandle app, std::shared_ptr<PetOutbox> outbox, LoopHooks hooks) {
  const std::shared_ptr<PetOutbox> outbox_handle = outbox;
  auto wake = std::make_shared<InputWake>();
  app.platform().input.set_input_listener([wake](platform::InputKind kind) { wake->notify(kind); });
  ActivityLoop loop(app, std::move(outbox), std::move(hooks));
  // A probe's answer is taken at once, not a slow tick after the chain that found it.
  loop.set_probe_listener([wake] { wake->notify(); });
  support::Clock& clock = app.platform().clock();
  auto next = std::chrono::steady_clock::now();
  while (!outbox_handle->closed()) {
    loop.tick();
    wake->set_keys_wake(loop.wants_key_wakes());
    // Never faster than the period, however much input arrives.
    next += kFastPeriod;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // skip what was missed
    if (loop.wants_fast_ticks()) {
      std::this_thread::sleep_until(next);
      continue;
    }
    // Idle: one sleep to the slow tick or the next input, not a period's nap first.
    const auto until_slow = support::elapsed_between(clock.now(), loop.next_slow_due());
    (void)wake->sleep_until(std::max(next, now + until_slow));
    std::this_thread::sleep_until(next);  // input that came sooner than the period allows waits
    next = std::chrono::steady_clock::now();
  }
  app.platform().input.set_input_listener({});
}

}  // namespace

void run_loop(lib::AppHandle app, std::shared_ptr<PetOutbox> outbox, LoopHooks hooks) {
  post_drains_to_main(app, outbox, hooks.magic);
  // The loop reports to the mailbox, so that closing it waits for the loop.
  outbox->worker_started();
  auto started = app.platform().scheduler.spawn_thread("kivo-activity", [app, outbox, hooks]() mutable {
    drive(app, outbox, std::move(hooks));
    outbox->worker_finished();
  });
  if (!started.ok()) support::fatal("cannot start the activity loop: " + started.error());
}

}  // namespace kivo::companion_activity
