/*
 * Turns raw counters into the companion's mood: typing, dancing, browsing, sleepy and so on. The
 * fast tick converts key counter growth into pulses, and apply_pointer raises a score for clicks
 * and scrolling. The state tick then consumes the pulses, updates typing speed and the decaying
 * meters, and makes at most one move through the state machine. All of it shares one SensorInner
 * under a mutex, and perching overrides the other states with Peeking.
 */
#include "companion/input_sensor.hpp"

#include <algorithm>
#include <limits>

#include "platform/workspace.hpp"

namespace kivo::input_sensor {
namespace {

using namespace std::chrono_literals;
using support::Instant;

// Shift is not in the mask, so typing capitals still counts as typing.
constexpr std::uint64_t kModifierMask = platform::kFlagControl | platform::kFlagOption | platform::kFlagCommand;
// One day in milliseconds.
constexpr std::uint64_t kIdleCapMs = 86'400'000;

double seconds_between(Instant earlier, Instant later) {
  return std::chrono::duration<double>(support::elapsed_between(earlier, later)).count();
}

// An unset time blocks nothing, and a window is already over at its exact end.
bool before(Instant now, const std::optional<Instant>& until) { return until && now < *until; }

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

std::uint64_t seed_for(Instant now) {
  const auto nanos = static_cast<std::uint64_t>(now.time_since_epoch().count());
  const std::uint64_t seed = nanos ^ 0x9E3779B97F4A7C15ULL;
  // Xorshift never leaves a zero state, so a zero seed is replaced.
  return seed == 0 ? 0xCAFEBABE12345678ULL : seed;
}

// One xorshift step; r in 0..1 from the low 16 bits of the middle value.
float next_unit(std::uint64_t& state) {
  std::uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  const float r = static_cast<float>(x & 0xFFFF) / 65535.0f;
  x ^= x << 17;
  state = x;
  return r;
}

void enter(SensorInner& s, BaseActivityState next, Instant now) {
  // Re-entering the current state keeps state_since, so the time spent in it goes on counting.
  if (s.state == next) return;
  s.state = next;
  s.state_since = now;
}

std::uint32_t sum_counts(platform::InputState& input, std::initializer_list<std::uint32_t> types) {
  std::uint32_t sum = 0;
  for (auto t : types) sum += input.event_count(platform::CounterSource::HardwareState, t);
  return sum;
}

}  // namespace

KeyCounterSample read_key_counter_sample(platform::InputState& input) {
  // Injected keys count too (an agent typing is work to react to); the program's own synthetic
  // keys are masked by mark_self_synthetic_keys instead.
  return KeyCounterSample{input.event_count(platform::CounterSource::CombinedSession, platform::kKeyDown),
                          (input.modifier_flags() & kModifierMask) != 0};
}

PointerCounterSample read_pointer_counters(platform::InputState& input) {
  using namespace platform;
  // Clicks and scrolling feed the browsing score, while motion and releases only show that the
  // user is present. Both read hardware counters, so injected pointer events are not counted.
  return PointerCounterSample{
      sum_counts(input, {kLeftMouseDown, kRightMouseDown, kOtherMouseDown, kScrollWheel}),
      sum_counts(input, {kMouseMoved, kLeftMouseUp, kRightMouseUp, kOtherMouseUp, kLeftMouseDragged,
                         kRightMouseDragged, kOtherMouseDragged})};
}

// The first fidget is due no earlier than 26 s after a reset.
SensorInner::SensorInner(Instant now)
    : state_since(now), last_activity_at(now), last_input_at(now), next_fidget_at(now + 26s), rng_state(seed_for(now)) {}

KeystrokeSensor::KeystrokeSensor(Instant now) : inner_(now) {}

// A mutex cannot be moved, so the new sensor takes the state and gets a lock of its own.
KeystrokeSensor::KeystrokeSensor(KeystrokeSensor&& other) noexcept : inner_(other.inner_) {}

KeystrokeSensor& KeystrokeSensor::operator=(KeystrokeSensor&& other) noexcept {
  // Without this check a self-assignment would lock the same mutex twice.
  if (this == &other) return *this;
  // Takes both locks without deadlock, even if two sensors are assigned to each other at once.
  std::scoped_lock g(mutex_, other.mutex_);
  inner_ = other.inner_;
  return *this;
}

void KeystrokeSensor::reset(Instant now) {
  std::lock_guard<std::mutex> g(mutex_);
  // Drops the earlier counter readings too, so the next reading only sets a baseline. The masking
  // and blocking windows end as well.
  inner_ = SensorInner(now);
}

std::uint32_t KeystrokeSensor::tick_fast_45ms(std::optional<KeyCounterSample> sample, Instant now) {
  if (!sample) return 0;
  std::uint32_t delta = 0;
  {
    // The scope releases the lock before record_pulses takes the same mutex, which would otherwise
    // deadlock.
    std::lock_guard<std::mutex> g(mutex_);
    const auto previous = inner_.last_key_sample;
    // Stored even when the growth is ignored; otherwise masked keys would show up as typing on a
    // later tick.
    inner_.last_key_sample = sample;
    const std::uint32_t diff = previous ? sample->key_down_count - previous->key_down_count : 0;
    // Modifiers held at either end of the interval mark it as a shortcut, not typing. Growth of 64
    // or more is taken as a counter jump: 100 to 103 gives 3 pulses, 100 to 200 gives none.
    const bool ignored = !previous || before(now, inner_.synthetic_keys_until) || sample->modifiers_held ||
                         previous->modifiers_held || diff >= 64;
    delta = ignored ? 0 : diff;
  }
  record_pulses(delta, now);
  return delta;
}

void KeystrokeSensor::record_pulses(std::uint32_t count, Instant now) {
  if (count == 0) return;
  std::lock_guard<std::mutex> g(mutex_);
  SensorInner& s = inner_;
  s.last_activity_at = now;
  s.last_input_at = now;
  s.last_key_at = now;
  s.pending_pulses = saturating_add(s.pending_pulses, count);
  // A perched pet still gathers pulses for the typing speed but stays in Peeking.
  if (s.perching) {
    enter(s, BaseActivityState::Peeking, now);
    return;
  }
  switch (s.state) {
    case BaseActivityState::Typing:
    case BaseActivityState::Dancing:
      return;
    case BaseActivityState::Browsing:
      // Typing ends browsing and keeps it from returning for 10 s, so brief scrolling between
      // words does not flip the state.
      s.browse_blocked_until = now + 10s;
      break;
    default:
      break;
  }
  enter(s, BaseActivityState::Typing, now);
}

void KeystrokeSensor::apply_pointer(std::optional<PointerCounterSample> sample, Instant now) {
  if (!sample) return;
  std::lock_guard<std::mutex> g(mutex_);
  SensorInner& s = inner_;
  if (s.last_pointer_clicks) {
    const std::uint32_t diff = sample->clicks_and_scrolls - *s.last_pointer_clicks;
    // No change, or a jump of 300 or more, is ignored. One reading adds at most 6 points and the
    // score stops at 15, so a long scroll cannot keep browsing alive for long.
    if (diff >= 1 && diff <= 299) {
      s.pointer_score = std::min(s.pointer_score + static_cast<float>(std::min<std::uint32_t>(diff, 6)), 15.0f);
      s.last_activity_at = now;
      s.last_input_at = now;
    }
  }
  s.last_pointer_clicks = sample->clicks_and_scrolls;
  if (s.last_pointer_motion) {
    const std::uint32_t diff = sample->motion - *s.last_pointer_motion;
    // Motion events come in far greater numbers, hence the higher limit. They refresh the idle
    // times but add nothing to the score.
    if (diff >= 1 && diff <= 4999) {
      s.last_activity_at = now;
      s.last_input_at = now;
    }
  }
  s.last_pointer_motion = sample->motion;
}

// dt is in seconds and must be above zero, because the typing speed divides by it.
ActivitySnapshot KeystrokeSensor::tick_state_450ms(std::optional<std::int64_t> clipboard_count, Instant now, float dt) {
  std::lock_guard<std::mutex> g(mutex_);
  SensorInner& s = inner_;
  bool copied = false;
  if (clipboard_count && *clipboard_count >= 0) {
    // The first valid count only sets the baseline. A later change is activity even if the program
    // made it, but is reported as a copy only outside the self-copy window.
    if (s.last_clipboard_count && *s.last_clipboard_count != *clipboard_count) {
      s.last_activity_at = now;
      copied = !before(now, s.self_copy_until);
    }
    // Updated for the program's own copies too, so they are not reported once the window ends.
    s.last_clipboard_count = clipboard_count;
  }

  s.pointer_score = std::max(s.pointer_score - 1.4f * dt, 0.0f);

  const std::uint32_t p = s.pending_pulses;
  // Smoothed keys per minute: 3 pulses in 0.45 s are a rate of 400, which lifts the average from 0
  // to 120; an equal tick without keys then lowers it to 84.
  s.ewma_kpm = 0.7f * s.ewma_kpm + 0.3f * (60.0f * static_cast<float>(p) / dt);
  // The average would otherwise shrink towards zero without reaching it.
  if (s.ewma_kpm < 1.5f && p == 0) s.ewma_kpm = 0;
  s.pending_pulses = 0;

  const double since_key = s.last_key_at ? seconds_between(*s.last_key_at, now) : 999.0;
  const double idle = seconds_between(s.last_activity_at, now);
  const double in_state = seconds_between(s.state_since, now);

  // Meters grow while keys are recent and shrink after 2.5 s of silence. In between they hold, so
  // a short pause costs nothing.
  if (since_key < 1.2) {
    s.sustained_typing_secs += dt;
    if (s.ewma_kpm >= 80.0f)
      s.dance_meter += dt;
    else
      s.dance_meter = std::max(s.dance_meter - 0.5f * dt, 0.0f);
  } else if (since_key >= 2.5) {
    s.sustained_typing_secs = std::max(s.sustained_typing_secs - 1.8f * dt, 0.0f);
    s.dance_meter = std::max(s.dance_meter - 1.6f * dt, 0.0f);
  }

  const bool dance_allowed = !before(now, s.dance_blocked_until);
  const bool browse_allowed = !before(now, s.browse_blocked_until);

  using S = BaseActivityState;
  if (s.perching) {
    enter(s, S::Peeking, now);
  } else {
    switch (s.state) {
      case S::Idle:
        // Checked first, so a long idle time leads to sleep rather than a fidget.
        if (idle >= 90 && in_state >= 3) {
          enter(s, S::Sleepy, now);
        } else if (in_state >= 1.5 && since_key >= 2.2 && browse_allowed && s.pointer_score >= 2.2f) {
          enter(s, S::Browsing, now);
        } else if (now >= s.next_fidget_at && in_state >= 4 && idle >= 6) {
          const float r = next_unit(s.rng_state);
          // The next fidget comes 26 to 42 s from now.
          s.next_fidget_at = now + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::duration<double>(26.0 + 16.0 * r));
          enter(s, S::Fidget, now);
        }
        break;
      case S::Typing:
        // Dancing takes 12 s of sustained typing or a meter of 3.2, which grows only at 80 or more
        // keys per minute.
        if (dance_allowed && (s.sustained_typing_secs >= 12.0f || s.dance_meter >= 3.2f)) {
          enter(s, S::Dancing, now);
        } else if (since_key >= 0.75 && in_state >= 0.8) {
          enter(s, S::Cooldown, now);
        }
        break;
      case S::Peeking:
        // Reached only when perching has ended, since the branch above handles a perched pet.
        enter(s, S::Idle, now);
        break;
      case S::Dancing:
        // A dance lasts at least 5 s unless the keys have been silent for 2.5 s.
        if (since_key >= 1 && (in_state >= 5 || since_key >= 2.5)) {
          s.dance_blocked_until = now + 25s;
          s.sustained_typing_secs = 0;
          s.dance_meter = 0;
          enter(s, S::Cooldown, now);
        } else if (in_state >= 5 && s.ewma_kpm < 38.0f) {
          // Typing goes on but has slowed, so the pet returns to Typing. The 25 s block stops the
          // next tick from starting another dance while the meters refill.
          s.dance_blocked_until = now + 25s;
          s.sustained_typing_secs = 4.0f;
          s.dance_meter = 0;
          enter(s, S::Typing, now);
        }
        break;
      case S::Cooldown:
        if (in_state >= 1.45) enter(s, S::Idle, now);
        break;
      case S::Browsing:
        // Leaving below 1.0 while entering needs 2.2 keeps a score near one threshold from
        // switching back and forth.
        if (in_state >= 5 && s.pointer_score < 1.0f) {
          s.browse_blocked_until = now + 10s;
          enter(s, S::Idle, now);
        }
        break;
      case S::Fidget:
        if (in_state >= 1.5) enter(s, S::Idle, now);
        break;
      case S::Sleepy:
        // Any fresh activity wakes the pet, a clipboard change included.
        if (idle < 1.5) enter(s, S::Idle, now);
        break;
    }
  }

  return ActivitySnapshot{round_one_decimal(s.ewma_kpm), s.state, s.sustained_typing_secs, static_cast<float>(idle),
                          copied};
}

KeyStrikeEvent KeystrokeSensor::desktop_strike(std::uint64_t seq) {
  std::lock_guard<std::mutex> g(mutex_);
  // Hands alternate from strike to strike, and the reported speed is at least 30, so a first key
  // before any average still has a usable tempo.
  KeyStrikeEvent strike{inner_.next_hand_left, seq, round_one_decimal(std::max(inner_.ewma_kpm, 30.0f)), inner_.state};
  inner_.next_hand_left = !inner_.next_hand_left;
  return strike;
}

ActivitySnapshot KeystrokeSensor::snapshot(Instant now) const {
  std::lock_guard<std::mutex> g(mutex_);
  // Changes nothing, and the copied flag is false because only the state tick detects a copy.
  return ActivitySnapshot{round_one_decimal(inner_.ewma_kpm), inner_.state, inner_.sustained_typing_secs,
                          static_cast<float>(seconds_between(inner_.last_activity_at, now)), false};
}

std::uint64_t KeystrokeSensor::idle_ms(Instant now) const {
  std::lock_guard<std::mutex> g(mutex_);
  // Measured from key and pointer input alone; a clipboard change does not shorten it, unlike the
  // idle time in the snapshots.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(support::elapsed_between(inner_.last_input_at, now));
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(ms.count()), kIdleCapMs);
}

BaseActivityState KeystrokeSensor::set_perching_active(bool active, Instant now) {
  std::lock_guard<std::mutex> g(mutex_);
  inner_.perching = active;
  // Takes effect at once instead of waiting for the next state tick.
  if (active && inner_.state != BaseActivityState::Peeking) enter(inner_, BaseActivityState::Peeking, now);
  if (!active && inner_.state == BaseActivityState::Peeking) enter(inner_, BaseActivityState::Idle, now);
  return inner_.state;
}

void KeystrokeSensor::mark_self_copy(Instant now) {
  std::lock_guard<std::mutex> g(mutex_);
  inner_.self_copy_until = now + 1800ms;
}

void KeystrokeSensor::mark_self_synthetic_keys(std::chrono::nanoseconds duration, Instant now) {
  std::lock_guard<std::mutex> g(mutex_);
  const Instant until = now + duration;
  // Only ever extends the window, so a short mark cannot cut off a longer one still running.
  if (!inner_.synthetic_keys_until || *inner_.synthetic_keys_until < until) inner_.synthetic_keys_until = until;
}

BaseActivityState KeystrokeSensor::state() const {
  std::lock_guard<std::mutex> g(mutex_);
  return inner_.state;
}

}  // namespace kivo::input_sensor
