/*
 * Registers the page commands that work on the shared activity. Each holds the activity lock for
 * its whole call and answers with a failure, not a crash, when that lock is poisoned; two of them
 * share one helper for the snapshot.
 */
#include "app/loop/activity_commands.hpp"

#include <string>

namespace kivo::lib {
namespace {

// Without pulses this only reads. Pulses that come while sensing is off are dropped, yet the
// caller still gets a snapshot.
CommandResult snapshot_after(AppHandle& app, std::optional<std::uint32_t> pulses) {
  auto activity = app.state().activity.lock();
  if (activity.poisoned()) return support::fail(std::string(support::kPoisonedLockText));
  // Pulses reach the sensor at the loop's next tick; the answer does not show them yet.
  if (pulses && activity->sensing_active()) activity->add_page_pulses(*pulses);
  return input_sensor::to_json(activity->current_snapshot());
}

}  // namespace

void register_activity_commands(CommandTable& table) {
  table.main("record_activity_pulse", [](AppHandle& app, const Args& args) -> CommandResult {
    // A call that gives no count stands for one pulse.
    return snapshot_after(app, args.optional<std::uint32_t>("count").value_or(1));
  });
  table.main("get_activity_snapshot",
             [](AppHandle& app, const Args&) -> CommandResult { return snapshot_after(app, std::nullopt); });
  table.main("mark_self_clipboard_copy", [](AppHandle& app, const Args&) -> CommandResult {
    auto activity = app.state().activity.lock();
    if (activity.poisoned()) return support::fail(std::string(support::kPoisonedLockText));
    activity->mark_self_copy(app.platform().clock().now());
    return null_result();
  });
}

}  // namespace kivo::lib
