#include "app/windows/panel_visibility.hpp"

#include <algorithm>
#include <cmath>

#include "shell/focus_handback.hpp"
#include "shell/optimizer_bounds_file.hpp"
#include "shell/window_units.hpp"
#include "audio/audio_command.hpp"

namespace kivo::lib {
namespace {

// The companion activity is told when the panel opens and closes; a poisoned lock skips the notice.
void tell_activity_panel_opened(AppHandle& app) {
  auto activity = app.state().activity.lock();
  if (!activity.poisoned()) activity->pause_for_optimizer_open(app.platform().clock().now());
}

void tell_activity_panel_hidden(AppHandle& app) {
  auto activity = app.state().activity.lock();
  if (!activity.poisoned()) activity->resume_after_optimizer_hide(app.platform().clock().now());
}

void clear_panel_flags(SharedAppState& st) {
  st.optimizer_visible.store(false, std::memory_order_release);
  st.optimizer_focused.store(false, std::memory_order_release);
  st.optimizer_reveal_pending.store(false, std::memory_order_release);
  st.optimizer_reveal_serial.fetch_add(1, std::memory_order_acq_rel);
}

support::Status<> show_and_focus(platform::Window& panel) {
  (void)panel.unminimize();
  auto shown = panel.show();
  if (!shown.ok()) return shown;
  return panel.set_focus();
}

// Opening failed after the panel was marked visible: undo the marks so that the companion is not
// left paused behind a panel that is not there.
PlacementResult undo_open(AppHandle& app, std::string error) {
  clear_panel_flags(app.state());
  tell_activity_panel_hidden(app);
  return support::fail(std::move(error));
}

PlacementResult bring_forward(AppHandle& app, platform::Window& panel) {
  (void)panel.unminimize();
  auto placed = restore_or_sync_optimizer_bounds(app);
  if (!placed.ok()) return undo_open(app, placed.error());
  auto shown = show_and_focus(panel);
  if (!shown.ok()) return undo_open(app, shown.error());
  app.state().optimizer_focused.store(true, std::memory_order_release);
  return placed;
}

// The frame the page said it painted, when that was at the panel window's present size.
std::optional<PanelPaint> painted_at_window_size(AppHandle& app, platform::Window& panel) {
  std::optional<PanelPaint> painted;
  {
    auto slot = app.state().optimizer_painted.lock();
    if (slot.poisoned()) return std::nullopt;
    painted = *slot;
  }
  auto size = panel.outer_size();
  auto k = panel.scale_factor();
  if (!painted || !size.ok() || !k.ok()) return std::nullopt;
  const double scale = window_manager::usable_scale(k.value());
  const platform::LogicalSize& viewport = painted->viewport;
  if (std::fabs(size->width / scale - viewport.width) < 1 && std::fabs(size->height / scale - viewport.height) < 1)
    return painted;
  return std::nullopt;
}

// The page laid its card out past the window's bottom while the window has yet to grow to the
// height the program asked for (a window manager on a starved machine applies it late): shown now,
// the card would be cut at the bottom. A window that cannot grow further (a short screen) shows
// the card's upper part for good, and one whose window manager has not let it grow within
// kGrowthPatience of the page's first height report is shown as it is.
bool card_awaits_taller_window(AppHandle& app, const PanelPaint& painted) {
  if (!painted.card || painted.card->y + painted.card->height <= painted.viewport.height + 1) return false;
  {
    auto opened = app.state().optimizer_opened_at.lock();
    if (opened.poisoned() || !opened->first_report ||
        app.platform().clock().now() - *opened->first_report > kGrowthPatience)
      return false;
  }
  auto bounds = app.state().optimizer_bounds.lock();
  return !bounds.poisoned() && bounds->last_size && bounds->last_size->height > painted.viewport.height + 0.5;
}

// Brings the waiting panel into view (into place, or out of its veil) once its page has painted at
// its size. Nothing else does: shown earlier, the card would show in pieces while the page paints.
void reveal_optimizer(AppHandle& app) {
  SharedAppState& st = app.state();
  if (!st.optimizer_reveal_pending.load(std::memory_order_acquire)) return;
  platform::Window* panel = app.platform().windows.window("optimizer");
  if (!window_reports_visible(panel)) return;
  // A frame painted before the page reported its height this opening is at a guessed height.
  {
    auto opened = st.optimizer_opened_at.lock();
    if (opened.poisoned() || !opened->first_report) return;
  }
  auto painted = painted_at_window_size(app, *panel);
  if (!painted) return;
  if (card_awaits_taller_window(app, *painted)) {
    schedule_optimizer_reveal(app, kDrawnPoll);
    return;
  }
  // The page's frame reaches the screen through the program's own drawing, which may lag it.
  if (painted->card && !panel->drawn_whole(*painted->card)) {
    schedule_optimizer_reveal(app, kDrawnPoll);
    return;
  }
  if (!st.optimizer_reveal_pending.exchange(false, std::memory_order_acq_rel)) return;
  (void)restore_or_sync_optimizer_bounds(app);
  (void)panel->set_veiled(false);
  // The opening's sound comes with its card. Sent as the panel was mapped, the first one (the
  // audio library loaded, the device opened) held back the program's own drawing of that card.
  (void)st.audio_tx.send(audio_engine::Cue{audio_engine::ClipCue::PanelOpen});
}

bool opened_before(SharedAppState& st) {
  auto slot = st.optimizer_opened_at.lock();
  return slot.poisoned() || slot->opened;
}

// Before the first opening the window system may map the panel unseen while its page loads, so
// that the page's first frame of its card (about a second with software GL, a minute on a starved
// machine) is rendered then and not at the first opening. It lays out at the size that opening
// will have.
void size_panel_for_first_opening(AppHandle& app, double height) {
  platform::Window* panel = app.platform().windows.window("optimizer");
  if (!panel || window_reports_visible(panel)) return;
  double width = kPanelMinWidth;
  {
    auto bounds = app.state().optimizer_bounds.lock();
    if (bounds.poisoned()) return;
    width = std::max(bounds->width, kPanelMinWidth);
  }
  (void)panel->set_size({width, std::max(height, kPanelMinHeight)});
}

PlacementResult open_from_hidden(AppHandle& app, platform::Window& panel) {
  SharedAppState& st = app.state();
  bool auto_clear = true;
  {
    auto prefs = st.preferences.lock();
    if (!prefs.poisoned()) auto_clear = prefs->autoClearOnOpen;
  }
  // Shown in place at once, the panel would show as a strip, or in pieces while its page paints,
  // then grow and move: it is mapped off-screen first, at the height the last opening settled on
  // (the first time, the height its page reported at the start, else the minimum), and moved into
  // place once the page has laid out and painted there. Where a window manager would pull it onto
  // the screen it opens in place at that height, veiled until the page has painted there.
  const double opening_height = st.optimizer_opening_height.load();
  {
    auto bounds = st.optimizer_bounds.lock();
    if (!bounds.poisoned()) {
      bounds->manual_height = false;
      if (auto_clear) bounds->content_height = opening_height >= kPanelMinHeight ? opening_height : kPanelMinHeight;
    }
  }
  (void)st.optimizer_opened_at.set(PanelOpening{true, std::nullopt});
  (void)st.optimizer_painted.set(std::nullopt);
  st.optimizer_reveal_pending.store(true, std::memory_order_release);
  auto placed = restore_or_sync_optimizer_bounds(app);
  if (!placed.ok()) return undo_open(app, placed.error());
  (void)panel.set_veiled(!app.platform().windows.places_windows_off_screen());
  auto shown = show_and_focus(panel);
  if (!shown.ok()) return undo_open(app, shown.error());
  st.optimizer_focused.store(true, std::memory_order_release);
  (void)app.emit("kivo://optimizer-opened", window_manager::to_json(placed.value()));
  return placed;
}

}  // namespace

void schedule_optimizer_reveal(AppHandle& app, std::chrono::milliseconds delay) {
  SharedAppState& st = app.state();
  if (!st.optimizer_reveal_pending.load(std::memory_order_acquire)) return;
  const std::uint64_t serial = st.optimizer_reveal_serial.fetch_add(1, std::memory_order_acq_rel) + 1;
  AppHandle handle = app;
  app.platform().scheduler.run_on_main_after(delay, [handle, serial]() mutable {
    // A later report or a closing since then owns the reveal.
    if (handle.state().optimizer_reveal_serial.load(std::memory_order_acquire) != serial) return;
    reveal_optimizer(handle);
  });
}

void note_optimizer_painted(AppHandle& app, platform::LogicalSize viewport, std::optional<platform::Rect> card) {
  if (!(std::isfinite(viewport.width) && std::isfinite(viewport.height))) return;
  if (card && !(std::isfinite(card->x) && std::isfinite(card->y) && std::isfinite(card->width) &&
                std::isfinite(card->height) && card->width >= 1 && card->height >= 1))
    card.reset();
  (void)app.state().optimizer_painted.set(PanelPaint{viewport, card});
  schedule_optimizer_reveal(app, kRevealQuiet);
  // Before the first opening, the panel mapped unseen stays until the program has drawn this card.
  platform::Window* panel = app.platform().windows.window("optimizer");
  if (card && panel && !opened_before(app.state()) && painted_at_window_size(app, *panel)) panel->priming_painted(*card);
}

void note_optimizer_height_report(AppHandle& app, double height) {
  SharedAppState& st = app.state();
  const support::Instant now = app.platform().clock().now();
  // An opening's reports come together once the page first renders (which takes seconds on a
  // slow machine); what follows later is the user's own content.
  bool settling = false;
  bool first_opening_ahead = false;
  {
    auto slot = st.optimizer_opened_at.lock();
    if (slot.poisoned()) return;
    // Before the first opening the page lays out as it loads: its latest report is the best guess
    // that opening has.
    if (!slot->opened) {
      first_opening_ahead = true;
    } else {
      if (!slot->first_report) slot->first_report = now;
      settling = now - *slot->first_report <= kOpeningSettle;
    }
  }
  if (first_opening_ahead) {
    st.optimizer_opening_height.store(height);
    size_panel_for_first_opening(app, height);
    return;
  }
  if (settling) st.optimizer_opening_height.store(height);
}

PlacementResult toggle_optimizer_window_internal(AppHandle& app, std::optional<bool> force_open) {
  platform::Window* panel = app.platform().windows.window("optimizer");
  if (!panel) return support::fail(std::string(kPanelMissingText));
  const bool visible = window_reports_visible(panel);
  const bool open = force_open.value_or(!visible);
  if (!open) {
    auto hidden = hide_optimizer_and_restore_previous_app(app);
    if (!hidden.ok()) return support::fail(hidden.error());
    return window_manager::closed_placement();
  }

  record_external_pid_before_pet_interaction(app);
  app.state().optimizer_visible.store(true, std::memory_order_release);
  tell_activity_panel_opened(app);
  if (force_open.value_or(false) && visible) return bring_forward(app, *panel);
  return open_from_hidden(app, *panel);
}

support::Status<> hide_optimizer_and_restore_previous_app(AppHandle& app) {
  SharedAppState& st = app.state();
  clear_panel_flags(st);
  st.pet_focused.store(false, std::memory_order_release);
  tell_activity_panel_hidden(app);

  if (platform::Window* panel = app.platform().windows.window("optimizer")) {
    auto hidden = panel->hide();
    if (!hidden.ok()) return hidden;
    (void)app.emit("kivo://optimizer-manual-height", json::Value(false));
  }

  std::optional<std::int32_t> pid;
  {
    auto previous = st.previous_app_pid.lock();
    if (previous.poisoned()) return support::Done{};
    pid = *previous;
  }
  activate_app(app, pid);
  return support::Done{};
}

bool optimizer_is_visible(AppHandle& app) { return window_reports_visible(app.platform().windows.window("optimizer")); }

bool optimizer_has_keyboard_focus(AppHandle& app) {
  platform::Window* panel = app.platform().windows.window("optimizer");
  if (!panel) return false;
  auto focused = panel->is_focused();
  return focused.ok() && focused.value();
}

}  // namespace kivo::lib
