#pragma once
// Simulated pasteboard, keyboard, workspace (running applications and their windows) and input
// counters.
#include <functional>
#include <map>
#include <mutex>

#include "platform/pasteboard.hpp"
#include "platform/pasteboard_owners.hpp"
#include "platform/sim/sim_log.hpp"
#include "platform/workspace.hpp"

namespace kivo::platform::sim {

class SimPasteboard final : public Pasteboard, public PasteboardOwners {
 public:
  explicit SimPasteboard(CallLog& log) : log_(log) {}
  std::int64_t change_count() override;
  std::int64_t own_change_count() override;
  PasteboardWrite write_text(std::string_view utf8) override;
  std::optional<std::string> read_text() override;
  std::optional<std::vector<PasteboardItem>> snapshot() override;
  bool restore(const std::vector<PasteboardItem>& items) override;
  void clear() override;
  std::optional<bool> text_taken_by(std::uint32_t window) override;
  std::optional<std::vector<Takeover>> takeovers_since(std::optional<std::uint32_t> window,
                                                       std::int64_t since) override;

  // The application of `window` pastes: the text, with the request noted (a simulated
  // application asks from the window it pastes into).
  std::optional<std::string> take_text(std::uint32_t window);
  // Another application copies text: one the test does not name, or the application of `window`
  // (a simulated application owns the clipboard from the window it copies in), stamped with the
  // input time of the event that made it copy (none: a press of the user's, now).
  void external_copy(std::string text);
  void copy_from(std::uint32_t window, std::string text, std::optional<InputTime> taken = std::nullopt);
  // A clipboard manager (its own window) that takes the clipboard over with the same contents
  // after changes by anyone else, as manager_catch_up() is called (as time passes): with each
  // change it missed in turn or, `first_only`, with the first one (fetched at that change) while
  // the later ones are lost on it (their notices find it the owner). None: no manager. `at_once`:
  // it takes each change over as it is made, before the program that made it reads the count.
  void set_keep_alive_manager(std::optional<std::uint32_t> window, bool first_only = false, bool at_once = false);
  void manager_catch_up();
  void set_unavailable(bool unavailable);
  void set_write_result(PasteboardWrite result);
  // The owner of the contents no longer answers in full: snapshots come back empty-handed.
  void set_snapshot_fails(bool fails);

 private:
  CallLog& log_;
  std::mutex mutex_;
  // A change of contents by `owner` (0: this program or an unnamed application), stamped `taken`
  // (none: this program's own), with the manager's reaction. Called with the lock held.
  void change(std::vector<PasteboardItem> items, std::uint32_t owner, std::optional<InputTime> taken);
  // This program's own change. Called with the lock held.
  void own_change(std::vector<PasteboardItem> items);
  void manager_takes_over();

  std::vector<PasteboardItem> items_;
  std::int64_t change_count_ = 0;
  struct Change {
    std::int64_t count = 0;
    std::uint32_t owner = 0;
    std::optional<InputTime> taken;  // none: this program's own change
  };
  std::vector<Change> owners_;
  // The windows that asked for the text this program wrote, while it was there (they stay noted
  // until this program writes again).
  bool own_text_ = false;
  std::vector<std::uint32_t> takers_;
  std::optional<std::uint32_t> manager_;
  bool manager_first_only_ = false;
  bool manager_at_once_ = false;
  std::int64_t own_change_count_ = 0;
  std::vector<std::vector<PasteboardItem>> manager_pending_;
  bool unavailable_ = false;
  PasteboardWrite write_result_ = PasteboardWrite::Ok;
  bool snapshot_fails_ = false;
};

inline constexpr std::string_view kPlainTextType = "public.utf8-plain-text";

// The simulated display's input clock: each posted key, each press of the user's and each
// takeover by a clipboard manager is stamped with the next tick.
InputTime next_input_tick();
// A press of the user's, now: its time.
InputTime user_press();

class SimKeyboard final : public Keyboard {
 public:
  explicit SimKeyboard(CallLog& log) : log_(log) {}
  bool post_primary_chord(SyntheticKey key) override;
  std::optional<InputTime> input_time() override;
  bool secure_input_enabled() override;
  // The input time of the last chord posted: what an application that copies for it late stamps
  // its copy with.
  InputTime last_chord_time();
  void set_secure_input(bool on);
  void set_post_fails(bool fails);
  // What the focused application does with a posted chord (a test's stand-in for its text field).
  void set_chord_listener(std::function<void(SyntheticKey)> listener);

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::function<void(SyntheticKey)> listener_;
  InputTime last_chord_ = 0;
  bool secure_ = false;
  bool post_fails_ = false;
};

class SimWorkspace final : public Workspace {
 public:
  explicit SimWorkspace(CallLog& log) : log_(log) {}
  std::optional<int> frontmost_pid() override;
  std::optional<RunningApp> app(int pid) override;
  bool activate(int pid) override;
  std::vector<ListedWindow> on_screen_windows() override;
  Rect display_bounds_at(LogicalPoint p) override;
  std::optional<Rect> display_containing(LogicalPoint p) override;

  void add_app(RunningApp app);
  void set_frontmost(std::optional<int> pid);
  void set_windows(std::vector<ListedWindow> windows);
  void set_displays(std::vector<Rect> displays);

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::map<int, RunningApp> apps_;
  std::optional<int> frontmost_;
  std::vector<ListedWindow> windows_;
  std::vector<Rect> displays_{Rect{0, 0, 1440, 900}};
};

class SimInput final : public InputState {
 public:
  std::uint32_t event_count(CounterSource source, std::uint32_t event_type) override;
  std::uint64_t modifier_flags() override;
  bool button_down(int button) override;
  bool hardware_button_down(int button) override;
  LogicalPoint pointer() override;
  void set_input_listener(std::function<void(InputKind)> listener) override;
  std::optional<std::optional<InputTime>> first_press_after(InputTime after) override;

  void set_count(CounterSource source, std::uint32_t event_type, std::uint32_t count);
  // Adds n events of a type to both the hardware and the session counters.
  void add_events(std::uint32_t event_type, std::uint32_t n);
  // Injected events: counted by the combined session only.
  void add_session_events(std::uint32_t event_type, std::uint32_t n);
  void set_modifier_flags(std::uint64_t flags);
  // A press by a real device, or an injected one (synthetic: not held at the hardware level).
  void set_button(int button, bool down, bool synthetic = false);
  void set_pointer(LogicalPoint p);

 private:
  void wake(InputKind kind);

  std::mutex mutex_;
  std::function<void(InputKind)> listener_;
  bool synthetic_buttons_[2] = {false, false};
  std::map<std::pair<int, std::uint32_t>, std::uint32_t> counts_;
  std::uint64_t flags_ = 0;
  bool buttons_[2] = {false, false};
  LogicalPoint pointer_{720, 450};
};

}  // namespace kivo::platform::sim
