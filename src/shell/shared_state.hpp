#pragma once
// SharedAppState: the state of the whole program that is not private to one component. Every
// member but two has a lock of its own (Guarded); no lock guards the whole. Where two locks are
// held at once they are taken in this order: companion_io_lock, activity, preferences,
// magic_controller; companion_io_lock also before tray_items; the mailbox inside activity after
// activity. The activity, preferences and magic-controller locks are released before any event is
// emitted.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/alpha_mask.hpp"
#include "shell/shortcut_registry.hpp"
#include "shell/touch_combo.hpp"
#include "audio/audio_engine.hpp"
#include "companion/companion_activity.hpp"
#include "platform/geometry.hpp"
#include "magic/controller.hpp"
#include "magic/default_shortcut.hpp"
#include "settings/companion_config_reader.hpp"
#include "settings/preferences_store.hpp"
#include "settings/user_preferences.hpp"
#include "support/clock.hpp"
#include "support/guarded.hpp"

namespace kivo::lib {

// An opening of the panel and when its page first reported the panel's height.
struct PanelOpening {
  bool opened = false;
  std::optional<support::Instant> first_report;
};

// A frame the panel's page said it painted: its viewport, and where the card lay in it (logical
// points), when the page said.
struct PanelPaint {
  platform::LogicalSize viewport;
  std::optional<platform::Rect> card;
};

class BoundsWriter;

struct LogicalPos {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPos&) const = default;
};

struct HorizontalBounds {
  double min_x = 16.0;
  double max_x = 1244.0;
  bool operator==(const HorizontalBounds&) const = default;
};

struct LogicalFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalFrame&) const = default;
};

// Ids of the tray items that are later relabelled or given check marks.
struct TrayMenuItems {
  std::vector<std::string> relabelled_ids;
  std::vector<std::string> checkable_ids;
};

// Whole logical points.
struct WholeSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WholeSize&) const = default;
};

// The panel geometry: the user's position and width in logical points, the page's content height,
// and the size and physical position last applied or seen (which tell the user's changes from the
// echoes of the program's own).
struct OptimizerWindowBounds {
  double x = 0;
  double y = 0;
  double width = 412;
  double content_height = 280;
  std::optional<WholeSize> last_size;
  std::optional<platform::PhysicalPosition> last_position;
  bool customized = false;
  bool manual_height = false;
  bool operator==(const OptimizerWindowBounds&) const = default;
};

// The work area of the pet's monitor in physical pixels, and its scale (never below 1).
struct PetMonitorWorkArea {
  std::int32_t x = 0;
  std::int32_t y = 25;
  std::uint32_t width = 1920;
  std::uint32_t height = 1055;
  double scale = 2.0;
  bool operator==(const PetMonitorWorkArea&) const = default;
};

inline constexpr std::string_view kDefaultPanelShortcut = "Alt+Space";

struct SharedAppState {
  SharedAppState(companion_activity::CompanionActivity activity_state,
                 magic_optimizer::MagicOptimizerController controller, audio_engine::AudioEngineHandle audio,
                 user_settings::StoredUserPreferences default_preferences);

  // Declared (and destroyed) in this order.
  support::Guarded<companion_activity::CompanionActivity> activity;
  support::Guarded<magic_optimizer::MagicOptimizerController> magic_controller;
  support::GuardedUnit companion_io_lock;
  support::Guarded<companion_config::ConfigReader> companion_reader;
  audio_engine::AudioEngineHandle audio_tx;  // no lock: sends never block
  support::Guarded<user_settings::StoredUserPreferences> preferences;
  support::Guarded<std::optional<LogicalPos>> pet_logical_pos;
  support::Guarded<HorizontalBounds> pet_horizontal_bounds;
  support::Guarded<LogicalFrame> optimizer_logical_frame;
  support::Guarded<std::optional<support::Instant>> pet_open_click_slot;
  support::Guarded<std::optional<support::Instant>> pet_touch_slot;
  support::Guarded<std::optional<support::Instant>> last_pet_drag_at;
  // The panel's last opening from hidden, and the height its page settled on right after: the
  // next opening starts at that height instead of the minimum (windows/panel_visibility.cpp).
  support::Guarded<PanelOpening> optimizer_opened_at;
  std::atomic<double> optimizer_opening_height{0};
  // While set, the panel is mapped off-screen (under a window manager: in place, veiled) so that
  // its page lays out and paints at its real height before it shows; the serial tells the newest
  // scheduled reveal from stale ones. The paint is the last frame the page said it painted during
  // this opening.
  std::atomic<bool> optimizer_reveal_pending{false};
  std::atomic<std::uint64_t> optimizer_reveal_serial{0};
  support::Guarded<std::optional<PanelPaint>> optimizer_painted;
  support::Guarded<TouchComboTracker> touch_combo;
  support::Guarded<AlphaMask32> alpha_mask;
  support::Guarded<bool> pet_pinned{false};
  support::Guarded<std::string> panel_shortcut{std::string(kDefaultPanelShortcut)};
  support::Guarded<std::optional<std::string>> panel_shortcut_error;
  support::Guarded<std::string> magic_shortcut{std::string(kDefaultMagicShortcut)};
  support::Guarded<std::optional<std::string>> magic_shortcut_error;
  support::Guarded<RegisteredShortcuts> registered_shortcuts;
  support::Guarded<std::optional<TrayMenuItems>> tray_items;
  support::Guarded<std::optional<std::int32_t>> previous_app_pid;
  support::Guarded<OptimizerWindowBounds> optimizer_bounds;
  support::Guarded<std::optional<std::filesystem::path>> bounds_file_path;
  support::Guarded<PetMonitorWorkArea> pet_monitor_work_area;
  std::shared_ptr<std::atomic<std::uint64_t>> bounds_save_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The one debounced writer of optimizer_bounds.json.
  std::shared_ptr<BoundsWriter> bounds_writer;
  // Every writer of `preferences` takes this lock from its copy to its store
  // (user_settings::commit_preferences); readers never take it.
  std::mutex preferences_writer;
  // The background commits of the rim positions, made on first use.
  support::Guarded<std::shared_ptr<user_settings::DeferredPreferencesCommits>> deferred_preferences;

  // Set by the tray's Quit: from then on the run is ending, and later launches hear that it is.
  std::atomic<bool> quitting{false};
  std::atomic<bool> prefs_persisted{false};
  std::atomic<bool> ui_locale_en{false};
  std::atomic<bool> optimizer_visible{false};
  std::atomic<bool> optimizer_focused{false};
  std::atomic<bool> pet_focused{false};
  std::atomic<bool> pet_on_screen{true};
  std::atomic<bool> optimizer_frame_guard{false};
  std::atomic<bool> pet_move_guard{false};
};

}  // namespace kivo::lib
