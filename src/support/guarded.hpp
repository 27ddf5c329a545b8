#pragma once
// A value behind its own mutex. When an exception escapes while the lock is held, the mutex is
// marked poisoned: later holders still get the value the failed holder left, and are told.
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace kivo::support {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept = default;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
    }
    // Whether the mutex had been poisoned when this lock was taken.
    bool poisoned() const { return was_poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& g)
        : owner_(&g), lock_(g.mutex_), exceptions_at_entry_(std::uncaught_exceptions()), was_poisoned_(g.poisoned_) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
    bool was_poisoned_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Always succeeds; check poisoned() on the result where it matters.
  Lock lock() { return Lock(*this); }

  bool is_poisoned() const {
    std::lock_guard<std::mutex> g(mutex_);
    return poisoned_;
  }

  // Runs fn(T&) under the lock. A poisoned mutex rejects with the poisoned-lock text without running fn.
  template <class Fn>
  auto with(Fn&& fn) -> Result<std::conditional_t<std::is_void_v<decltype(fn(std::declval<T&>()))>, Done,
                                                 decltype(fn(std::declval<T&>()))>> {
    auto l = lock();
    if (l.poisoned()) return fail(std::string(kPoisonedLockText));
    if constexpr (std::is_void_v<decltype(fn(*l))>) {
      fn(*l);
      return Done{};
    } else {
      return fn(*l);
    }
  }

  // A copy of the value, or nothing when poisoned.
  std::optional<T> get() {
    auto l = lock();
    if (l.poisoned()) return std::nullopt;
    return *l;
  }
  // A copy of the value, or the fallback when poisoned ("read as its default").
  T get_or(T fallback) {
    auto l = lock();
    if (l.poisoned()) return fallback;
    return *l;
  }
  // Replaces the value; fails (leaving it) when poisoned.
  Status<> set(T value) {
    auto l = lock();
    if (l.poisoned()) return fail(std::string(kPoisonedLockText));
    *l = std::move(value);
    return Done{};
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

// A mutex without data (the companion I/O lock) that still records failures of its holders.
using GuardedUnit = Guarded<Done>;

}  // namespace kivo::support
