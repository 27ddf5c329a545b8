/*
 * Simulates clipboard, keyboard, applications and input counters as state that setters change and
 * the platform interfaces read back. One process-wide tick counter stamps presses, posted chords
 * and manager takeovers, so that their order can be compared across objects. Clipboard changes
 * pass through change() or manager_takes_over(), which raise the count and append to the ownership
 * history that takeovers_since() reads. Each object guards its own state with a plain mutex, and
 * listeners are called only after that mutex is released.
 */
#include "platform/sim/sim_input.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace kivo::platform::sim {

namespace {
std::atomic<InputTime> input_clock{0};

struct Presses {
  std::mutex mutex;
  std::vector<InputTime> times;
};
Presses& presses() {
  static Presses p;
  return p;
}
}  // namespace

// Returns the value after the increment, so the first tick is 1 and input_time() reads the last
// one given out.
InputTime next_input_tick() { return input_clock.fetch_add(1) + 1; }

InputTime user_press() {
  auto& p = presses();
  std::lock_guard<std::mutex> g(p.mutex);
  // Taken under the lock so that times stays in ascending order, which first_press_after() relies
  // on to find the earliest match.
  const InputTime t = next_input_tick();
  // Keeps the latest 1024 presses; the 1025th pushes out the oldest.
  if (p.times.size() >= 1024) p.times.erase(p.times.begin());
  p.times.push_back(t);
  return t;
}

std::int64_t SimPasteboard::change_count() {
  std::lock_guard<std::mutex> g(mutex_);
  return unavailable_ ? -1 : change_count_;
}

std::int64_t SimPasteboard::own_change_count() {
  std::lock_guard<std::mutex> g(mutex_);
  return unavailable_ ? -1 : own_change_count_;
}

PasteboardWrite SimPasteboard::write_text(std::string_view utf8) {
  std::lock_guard<std::mutex> g(mutex_);
  if (unavailable_) return PasteboardWrite::Unavailable;
  // A forced failure returns before anything changes: contents, count, takers and log stay as they
  // were.
  if (write_result_ != PasteboardWrite::Ok) return write_result_;
  takers_.clear();
  // Must be set before own_change(), because a manager that acts at once clears it in there.
  own_text_ = true;
  own_change({PasteboardItem{std::string(kPlainTextType), std::string(utf8)}});
  log_.record("pasteboard.write");
  return PasteboardWrite::Ok;
}

std::optional<std::string> SimPasteboard::read_text() {
  std::lock_guard<std::mutex> g(mutex_);
  if (unavailable_) return std::nullopt;
  for (const auto& item : items_)
    if (item.type == kPlainTextType) return item.bytes;
  return std::nullopt;
}

std::optional<std::vector<PasteboardItem>> SimPasteboard::snapshot() {
  std::lock_guard<std::mutex> g(mutex_);
  if (snapshot_fails_) return std::nullopt;
  return items_;
}

void SimPasteboard::set_snapshot_fails(bool fails) {
  std::lock_guard<std::mutex> g(mutex_);
  snapshot_fails_ = fails;
}

bool SimPasteboard::restore(const std::vector<PasteboardItem>& items) {
  std::lock_guard<std::mutex> g(mutex_);
  if (unavailable_) return false;
  // Pastes of restored contents are not noted as takers, while those noted since the last write
  // stay.
  own_text_ = false;
  own_change(items);
  log_.record("pasteboard.restore");
  return true;
}

void SimPasteboard::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  own_text_ = false;
  own_change({});
}

void SimPasteboard::change(std::vector<PasteboardItem> items, std::uint32_t owner, std::optional<InputTime> taken) {
  items_ = std::move(items);
  owners_.push_back(Change{++change_count_, owner, taken});
  // Keeps a copy for the manager to put back later. A change made from the manager's own window is
  // left out, so it does not take over from itself.
  if (manager_ && owner != *manager_) manager_pending_.push_back(items_);
}

void SimPasteboard::own_change(std::vector<PasteboardItem> items) {
  change(std::move(items), 0, std::nullopt);
  // Recorded before the manager reacts: if a write brings the count to 5 and the manager takes
  // over at once, own_change_count() stays 5 while change_count() gives 6.
  own_change_count_ = change_count_;
  if (manager_at_once_) manager_takes_over();
}

void SimPasteboard::set_keep_alive_manager(std::optional<std::uint32_t> window, bool first_only, bool at_once) {
  std::lock_guard<std::mutex> g(mutex_);
  manager_ = window;
  manager_first_only_ = first_only;
  manager_at_once_ = at_once;
  // Changes pending for the previous manager are dropped, so a new one sees only what comes after
  // this call.
  manager_pending_.clear();
}

void SimPasteboard::manager_catch_up() {
  std::lock_guard<std::mutex> g(mutex_);
  manager_takes_over();
}

void SimPasteboard::manager_takes_over() {
  if (!manager_ || manager_pending_.empty()) return;
  // The list is not empty here, so this only shrinks it: with A, B and C pending, A alone goes
  // back on the clipboard and B and C are lost.
  if (manager_first_only_) manager_pending_.resize(1);
  // Its takeovers are changes of its own: whatever this program wrote is no longer served by it.
  for (auto& items : std::exchange(manager_pending_, {})) {
    items_ = std::move(items);
    own_text_ = false;
    owners_.push_back(Change{++change_count_, *manager_, next_input_tick()});
  }
}

std::optional<std::vector<Takeover>> SimPasteboard::takeovers_since(std::optional<std::uint32_t> window,
                                                                    std::int64_t since) {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Takeover> out;
  // Own changes have no stamp and are skipped, and since itself is excluded: with since 4, a copy
  // at 4, an own write at 5 and a copy at 6, only the last is returned. With no window given, the
  // owner comparison is false throughout.
  for (const auto& c : owners_)
    if (c.count > since && c.taken) out.push_back(Takeover{c.count, window == c.owner, c.taken});
  return out;
}

std::optional<bool> SimPasteboard::text_taken_by(std::uint32_t window) {
  std::lock_guard<std::mutex> g(mutex_);
  return std::find(takers_.begin(), takers_.end(), window) != takers_.end();
}

std::optional<std::string> SimPasteboard::take_text(std::uint32_t window) {
  std::lock_guard<std::mutex> g(mutex_);
  if (unavailable_) return std::nullopt;
  for (const auto& item : items_) {
    if (item.type != kPlainTextType) continue;
    if (own_text_) takers_.push_back(window);
    return item.bytes;
  }
  return std::nullopt;
}

void SimPasteboard::external_copy(std::string text) { copy_from(0, std::move(text)); }

void SimPasteboard::copy_from(std::uint32_t window, std::string text, std::optional<InputTime> taken) {
  std::lock_guard<std::mutex> g(mutex_);
  own_text_ = false;
  // user_press() runs only when no stamp is given, so a copy with an explicit time adds no press
  // to the history. It takes the presses lock while mutex_ is held, so code holding the presses
  // lock must not call into the pasteboard.
  change({PasteboardItem{std::string(kPlainTextType), std::move(text)}}, window, taken ? taken : user_press());
}

void SimPasteboard::set_unavailable(bool unavailable) {
  std::lock_guard<std::mutex> g(mutex_);
  unavailable_ = unavailable;
}

void SimPasteboard::set_write_result(PasteboardWrite result) {
  std::lock_guard<std::mutex> g(mutex_);
  write_result_ = result;
}

bool SimKeyboard::post_primary_chord(SyntheticKey key) {
  std::function<void(SyntheticKey)> listener;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (post_fails_) return false;
    const char* name = key == SyntheticKey::A ? "A" : key == SyntheticKey::C ? "C" : "V";
    log_.record(std::string("key.primary ") + name);
    // Set before the listener runs, so that it can read last_chord_time() and get this chord's
    // tick.
    last_chord_ = next_input_tick();
    listener = listener_;
  }
  // Called on a copy with the lock released, because a listener that calls back into this object
  // would otherwise deadlock.
  if (listener) listener(key);
  return true;
}

void SimKeyboard::set_chord_listener(std::function<void(SyntheticKey)> listener) {
  std::lock_guard<std::mutex> g(mutex_);
  listener_ = std::move(listener);
}

std::optional<InputTime> SimKeyboard::input_time() { return input_clock.load(); }

InputTime SimKeyboard::last_chord_time() {
  std::lock_guard<std::mutex> g(mutex_);
  return last_chord_;
}

bool SimKeyboard::secure_input_enabled() {
  std::lock_guard<std::mutex> g(mutex_);
  return secure_;
}

void SimKeyboard::set_secure_input(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  secure_ = on;
}

void SimKeyboard::set_post_fails(bool fails) {
  std::lock_guard<std::mutex> g(mutex_);
  post_fails_ = fails;
}

std::optional<int> SimWorkspace::frontmost_pid() {
  std::lock_guard<std::mutex> g(mutex_);
  return frontmost_;
}

std::optional<RunningApp> SimWorkspace::app(int pid) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = apps_.find(pid);
  if (it == apps_.end()) return std::nullopt;
  return it->second;
}

bool SimWorkspace::activate(int pid) {
  std::lock_guard<std::mutex> g(mutex_);
  // An unknown pid leaves the frontmost application and the log untouched.
  if (!apps_.count(pid)) return false;
  frontmost_ = pid;
  log_.record("workspace.activate " + std::to_string(pid));
  return true;
}

std::vector<ListedWindow> SimWorkspace::on_screen_windows() {
  std::lock_guard<std::mutex> g(mutex_);
  return windows_;
}

// Takes no lock itself, since display_containing() locks the same non-recursive mutex. A point
// outside the displays gets the 1440 by 900 default.
Rect SimWorkspace::display_bounds_at(LogicalPoint p) { return display_containing(p).value_or(Rect{0, 0, 1440, 900}); }

std::optional<Rect> SimWorkspace::display_containing(LogicalPoint p) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& d : displays_)
    if (d.contains(p.x, p.y)) return d;
  return std::nullopt;
}

void SimWorkspace::add_app(RunningApp app) {
  std::lock_guard<std::mutex> g(mutex_);
  apps_[app.pid] = std::move(app);
}

void SimWorkspace::set_frontmost(std::optional<int> pid) {
  std::lock_guard<std::mutex> g(mutex_);
  frontmost_ = pid;
}

void SimWorkspace::set_windows(std::vector<ListedWindow> windows) {
  std::lock_guard<std::mutex> g(mutex_);
  windows_ = std::move(windows);
}

void SimWorkspace::set_displays(std::vector<Rect> displays) {
  std::lock_guard<std::mutex> g(mutex_);
  displays_ = std::move(displays);
}

std::uint32_t SimInput::event_count(CounterSource source, std::uint32_t event_type) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = counts_.find({static_cast<int>(source), event_type});
  return it == counts_.end() ? 0 : it->second;
}

std::uint64_t SimInput::modifier_flags() {
  std::lock_guard<std::mutex> g(mutex_);
  return flags_;
}

bool SimInput::button_down(int button) {
  std::lock_guard<std::mutex> g(mutex_);
  return button >= 0 && button < 2 && buttons_[button];
}

bool SimInput::hardware_button_down(int button) {
  std::lock_guard<std::mutex> g(mutex_);
  return button >= 0 && button < 2 && buttons_[button] && !synthetic_buttons_[button];
}

LogicalPoint SimInput::pointer() {
  std::lock_guard<std::mutex> g(mutex_);
  return pointer_;
}

std::optional<std::optional<InputTime>> SimInput::first_press_after(InputTime after) {
  auto& p = presses();
  std::lock_guard<std::mutex> g(p.mutex);
  const auto first = std::find_if(p.times.begin(), p.times.end(), [&](InputTime t) { return input_time_before(after, t); });
  // The outer optional is always filled; an empty inner one means that no remembered press came
  // after the given time.
  std::optional<std::optional<InputTime>> out{std::in_place};
  if (first != p.times.end()) *out = *first;
  return out;
}

void SimInput::set_input_listener(std::function<void(InputKind)> listener) {
  std::lock_guard<std::mutex> g(mutex_);
  listener_ = std::move(listener);
}

namespace {

InputKind kind_of_event(std::uint32_t event_type) {
  return event_type == kKeyDown || event_type == kKeyUp || event_type == kFlagsChanged ? InputKind::Key
                                                                                       : InputKind::Pointer;
}

}  // namespace

// Callers must have released mutex_, as it is locked again here to copy the listener, which then
// runs unlocked and may query the new state.
void SimInput::wake(InputKind kind) {
  std::function<void(InputKind)> listener;
  {
    std::lock_guard<std::mutex> g(mutex_);
    listener = listener_;
  }
  if (listener) listener(kind);
}

void SimInput::set_count(CounterSource source, std::uint32_t event_type, std::uint32_t count) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    counts_[{static_cast<int>(source), event_type}] = count;
  }
  wake(kind_of_event(event_type));
}

void SimInput::add_events(std::uint32_t event_type, std::uint32_t n) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    counts_[{static_cast<int>(CounterSource::HardwareState), event_type}] += n;
    // Both counters rise together here, while add_session_events() raises just the combined one: 3
    // real and 2 injected key events give 3 in HardwareState and 5 in CombinedSession.
    counts_[{static_cast<int>(CounterSource::CombinedSession), event_type}] += n;
  }
  wake(kind_of_event(event_type));
}

void SimInput::add_session_events(std::uint32_t event_type, std::uint32_t n) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    counts_[{static_cast<int>(CounterSource::CombinedSession), event_type}] += n;
  }
  wake(kind_of_event(event_type));
}

void SimInput::set_modifier_flags(std::uint64_t flags) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    flags_ = flags;
  }
  wake(InputKind::Key);
}

void SimInput::set_button(int button, bool down, bool synthetic) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (button < 0 || button >= 2) return;
    buttons_[button] = down;
    // After set_button(0, true, true), button_down(0) is true and hardware_button_down(0) is
    // false; a later real press resets the mark, so both are true.
    synthetic_buttons_[button] = down && synthetic;
  }
  wake(InputKind::Pointer);
}

void SimInput::set_pointer(LogicalPoint p) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    pointer_ = p;
  }
  wake(InputKind::Pointer);
}

}  // namespace kivo::platform::sim
