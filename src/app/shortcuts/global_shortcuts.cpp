/*
 * Keeps the panel and magic shortcuts registered with the platform and acts on their presses.
 * Changes go through sync_global_shortcuts, which parses both texts, clears all registrations,
 * then settles the panel shortcut and, depending on it, the magic one. The accelerators in force
 * go to registered_shortcuts, which handle_global_shortcut reads to tell a magic press from a
 * panel press. The texts and errors go to separate guarded members, from which the status
 * functions answer. The update functions try a new text and sync again with the old one when that
 * fails.
 */
#include "app/shortcuts/global_shortcuts.hpp"

#include "magic/magic_cast.hpp"
#include "shell/magic_host.hpp"
#include "app/windows/panel_visibility.hpp"
#include "shell/preference_writes.hpp"
#include "app/tray/tray_menu.hpp"
#include "settings/preferences_file.hpp"
#include "settings/preferences_json.hpp"
#include "support/json_codec.hpp"
#include "support/unicode.hpp"

namespace kivo::lib {
namespace {

using platform::Accelerator;


// Replaces the two "{}" in order.
std::string with_values(std::string_view pattern, std::string_view first, std::string_view second = {}) {
  std::string out(pattern);
  for (std::string_view value : {first, second}) {
    auto at = out.find("{}");
    // A pattern may have fewer slots than there are values: the collision message has one and
    // leaves the second value empty.
    if (at == std::string::npos) break;
    out.replace(at, 2, value);
  }
  return out;
}

// A copy of the two magic settings, so that the preferences lock is not held while shortcuts are
// registered. The initial values here are what a poisoned lock yields.
struct MagicPreference {
  std::string shortcut = std::string(kDefaultMagicShortcut);
  bool enabled = true;
};

MagicPreference magic_preference(SharedAppState& state) {
  auto prefs = state.preferences.lock();
  if (prefs.poisoned()) return {};
  return {prefs->magicOptimize.shortcut, prefs->magicOptimize.enabled};
}

// Returns a copy and releases the lock on return, so callers can go on to register shortcuts or
// take other locks. A poisoned lock gives the fallback.
template <class T>
T read_or(support::Guarded<T>& member, T fallback) {
  auto held = member.lock();
  return held.poisoned() ? fallback : *held;
}

// On a poisoned lock the value is dropped silently; callers get no sign of it.
template <class T>
void write_unless_poisoned(support::Guarded<T>& member, T value) {
  auto held = member.lock();
  if (!held.poisoned()) *held = std::move(value);
}

// One shortcut's slot: its recorded text and error and the accelerator in force.
struct Slot {
  support::Guarded<std::string>& text;
  support::Guarded<std::optional<std::string>>& error;
  // Refers to the caller's local RegisteredShortcuts, not to shared state; sync_global_shortcuts
  // stores the pair once both slots are settled.
  std::optional<Accelerator>& in_force;
};

// Registers the new accelerator; when it is refused, or when there is none because the text was
// rejected, the one in force before is registered again. The slot's text and error change only
// when the new one took, or when nothing at all is left registered.
ShortcutOutcome register_slot(AppHandle& app, Slot slot, std::optional<Accelerator> previous,
                              const std::optional<Accelerator>& wanted, std::string_view text,
                              std::optional<std::string> rejection, std::string_view refused_pattern) {
  auto& facility = app.platform().shortcuts;
  if (wanted) {
    auto registered = facility.register_shortcut(*wanted);
    if (registered.ok()) {
      slot.in_force = wanted;
      write_unless_poisoned(slot.text, std::string(text));
      write_unless_poisoned(slot.error, std::optional<std::string>());
      return ShortcutStatus{std::string(text), true, std::nullopt};
    }
    // From here a refusal by the platform is handled like a text that did not parse.
    rejection = with_values(refused_pattern, text, registered.error());
  }
  slot.in_force.reset();
  if (previous && facility.register_shortcut(*previous).ok()) {
    slot.in_force = previous;
  } else {
    // Only the error is recorded; the text keeps its earlier value, so the status can pair the old
    // text with an error about the new one.
    write_unless_poisoned(slot.error, rejection);
  }
  // The dereference relies on the caller: without a wanted accelerator it must pass a rejection. A
  // refused accelerator has set one above.
  return support::fail(*rejection);
}

}  // namespace

json::Value to_json(const ShortcutStatus& status) {
  return json::Value::object({{"shortcut", status.shortcut},
                              {"registered", status.registered},
                              {"error", status.error ? json::Value(*status.error) : json::Value()}});
}

std::pair<ShortcutOutcome, ShortcutOutcome> sync_global_shortcuts(AppHandle& app, std::string_view panel,
                                                                  std::string_view magic, bool magic_enabled) {
  SharedAppState& state = app.state();
  panel = support::trim_white_space(panel);
  magic = support::trim_white_space(magic);

  std::optional<Accelerator> panel_key, magic_key;
  std::optional<std::string> panel_rejection, magic_rejection;
  if (auto parsed = platform::parse_accelerator(panel); parsed.ok())
    panel_key = parsed.value();
  else
    panel_rejection = with_values("无效的面板快捷键格式「{}」: {}", panel, parsed.error());
  if (auto parsed = platform::parse_accelerator(magic); parsed.ok())
    magic_key = parsed.value();
  else
    magic_rejection = with_values("无效的魔法快捷键格式「{}」: {}", magic, parsed.error());

  // Taken before anything is unregistered, as this is the only record of what to put back. A
  // poisoned lock yields an empty pair, and then nothing is restored.
  RegisteredShortcuts before = read_or(state.registered_shortcuts, RegisteredShortcuts{});
  // The panel shortcut that will be in force: the new one, or the old one kept.
  const std::optional<Accelerator> panel_after = panel_key ? panel_key : before.panel;
  // Checked even while magic is off, so a colliding text is rejected instead of being recorded for
  // later.
  if (magic_key && panel_after && *magic_key == *panel_after) {
    magic_key.reset();
    magic_rejection = with_values("魔法快捷键「{}」不能与打开面板快捷键相同", magic);
  }

  // Both go at once so that the two can trade keys: changing panel A and magic B to B and A must
  // not run into the other's old registration. Afterwards even an unchanged shortcut has to be
  // registered again.
  app.platform().shortcuts.unregister_all();
  RegisteredShortcuts after;
  ShortcutOutcome panel_outcome =
      register_slot(app, {state.panel_shortcut, state.panel_shortcut_error, after.panel}, before.panel, panel_key,
                    panel, panel_rejection, "无法注册面板快捷键「{}」（可能已被占用）: {}");

  // The magic shortcut that was in force is only put back while the feature is on and it does
  // not collide with the panel shortcut now in force.
  std::optional<Accelerator> magic_before = before.magic;
  // Example: magic holds Alt+B and the panel is changed to Alt+B. The magic text is rejected as a
  // collision, and without this reset register_slot would try to put Alt+B back for magic too.
  if (!magic_enabled || (magic_before && after.panel && *magic_before == *after.panel)) magic_before.reset();
  ShortcutOutcome magic_outcome = support::fail(std::string());
  // With the feature off, a valid text is recorded and its error cleared, but nothing is
  // registered. A rejected text takes the other branch, so that its error is reported.
  if (!magic_rejection && !magic_enabled) {
    write_unless_poisoned(state.magic_shortcut, std::string(magic));
    write_unless_poisoned(state.magic_shortcut_error, std::optional<std::string>());
    magic_outcome = ShortcutStatus{std::string(magic), false, std::nullopt};
  } else {
    magic_outcome = register_slot(app, {state.magic_shortcut, state.magic_shortcut_error, after.magic}, magic_before,
                                  magic_key, magic, magic_rejection, "无法注册魔法快捷键「{}」（可能已被占用）: {}");
  }
  write_unless_poisoned(state.registered_shortcuts, after);
  // Compares what is in force, not what was asked for, so a failed change that put the old
  // shortcut back causes no relabelling.
  if (after.panel != before.panel) relabel_panel_shortcut(app);
  return {std::move(panel_outcome), std::move(magic_outcome)};
}

// The magic shortcut has to be passed along because the sync unregisters both. Its outcome is not
// returned to the caller.
ShortcutOutcome apply_global_shortcut(AppHandle& app, std::string_view panel) {
  const MagicPreference magic = magic_preference(app.state());
  return sync_global_shortcuts(app, panel, magic.shortcut, magic.enabled).first;
}

void register_shortcuts_at_setup(AppHandle& app) {
  // The handler comes first, so that no shortcut is in force without one.
  attach_global_shortcut_handler(app);
  const MagicPreference magic = magic_preference(app.state());
  auto outcomes = sync_global_shortcuts(app, kDefaultPanelShortcut, magic.shortcut, magic.enabled);
  if (!outcomes.first.ok()) (void)sync_global_shortcuts(app, kFallbackPanelShortcut, magic.shortcut, magic.enabled);
}

void attach_global_shortcut_handler(AppHandle& app) {
  // The handler keeps a reference to app, which must outlive it.
  app.platform().shortcuts.set_handler(
      [&app](const Accelerator& fired, platform::ShortcutState event) { handle_global_shortcut(app, fired, event); });
}

void handle_global_shortcut(AppHandle& app, const Accelerator& fired, platform::ShortcutState event) {
  if (event != platform::ShortcutState::Pressed) return;
  SharedAppState& state = app.state();
  // Read afresh at each press: once magic is turned off, its shortcut toggles the panel even if it
  // is still registered.
  const MagicPreference magic = magic_preference(state);
  // Matched against the registration in force, which a failed change may have kept.
  const RegisteredShortcuts in_force = read_or(state.registered_shortcuts, RegisteredShortcuts{});
  if (magic.enabled && in_force.magic && *in_force.magic == fired) {
    trigger_magic_shortcut(magic_host(app));
    return;
  }
  (void)toggle_optimizer_window_internal(app, std::nullopt);
}

ShortcutStatus global_shortcut_status(AppHandle& app) {
  SharedAppState& state = app.state();
  ShortcutStatus status;
  status.shortcut = read_or(state.panel_shortcut, std::string(kDefaultPanelShortcut));
  status.error = read_or(state.panel_shortcut_error, std::optional<std::string>());
  // Inferred from the absence of a recorded error. As register_slot leaves the error alone when it
  // puts the old shortcut back, a refused change does not turn this false.
  status.registered = !status.error;
  return status;
}

ShortcutStatus magic_shortcut_status(AppHandle& app) {
  SharedAppState& state = app.state();
  ShortcutStatus status;
  status.shortcut = read_or(state.magic_shortcut, std::string(kDefaultMagicShortcut));
  status.error = read_or(state.magic_shortcut_error, std::optional<std::string>());
  // The preference counts too, because syncing with magic off clears the error without registering
  // anything.
  status.registered = !status.error && magic_preference(state).enabled;
  return status;
}

support::Result<ShortcutStatus> update_global_shortcut(AppHandle& app, std::string_view shortcut) {
  const std::string previous = read_or(app.state().panel_shortcut, std::string(kDefaultPanelShortcut));
  auto outcome = apply_global_shortcut(app, shortcut);
  if (outcome.ok()) return outcome;
  // Syncing the same text again would only repeat the attempt. The caller still gets the first
  // failure, whatever this second sync does.
  if (support::trim_white_space(previous) != support::trim_white_space(shortcut))
    (void)apply_global_shortcut(app, previous);
  return outcome;
}

support::Result<ShortcutStatus> update_magic_shortcut(AppHandle& app, std::string_view shortcut) {
  SharedAppState& state = app.state();
  const std::string panel = read_or(state.panel_shortcut, std::string(kDefaultPanelShortcut));
  const MagicPreference previous = magic_preference(state);
  // Uses the values copied before the attempt; both failure paths below need them.
  auto restore = [&] { (void)sync_global_shortcuts(app, panel, previous.shortcut, previous.enabled); };

  auto magic = sync_global_shortcuts(app, panel, shortcut, previous.enabled).second;
  if (!magic.ok()) {
    restore();
    return magic;
  }
  // The trimmed text from the outcome, not the raw argument, so the stored preference matches the
  // recorded shortcut.
  const std::string taken = magic.value().shortcut;
  auto saved = commit_and_tell_pages(app, [&](user_settings::StoredUserPreferences& p) { p.magicOptimize.shortcut = taken; });
  if (!saved.ok()) {
    // An unsaved shortcut would be gone at the next start while the hub shows it as taken.
    restore();
    return support::fail(saved.error());
  }
  emit_magic_state(*magic_host(app));
  return magic;
}

}  // namespace kivo::lib
