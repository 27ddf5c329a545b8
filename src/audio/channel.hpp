/*
 * Passes messages between threads through one shared state object. make_channel() creates it with
 * one Sender and the Receiver; copies of the Sender raise a count that their destructors lower,
 * and a count of zero ends the receiver's wait. One mutex guards the queue, the count and the
 * receiver flag, and shared ownership keeps the state alive until both sides are gone.
 */
#pragma once
// A bounded multi-producer, single-consumer queue. Senders never block: a full or closed queue
// drops the message. The receiver sees the queue closed once every sender is gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kivo::audio_engine {

template <typename T>
class ChannelState {
 public:
  explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

  bool try_push(T&& value) {
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_ || queue_.size() >= capacity_) return false;
      queue_.push_back(std::move(value));
    }
    // Notifying after the lock is released lets the woken receiver take the mutex at once.
    ready_.notify_one();
    return true;
  }
  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    // Wakes the receiver so that it tests the count again; otherwise a wait without a deadline
    // would outlast the last sender.
    ready_.notify_one();
  }
  void drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    // Frees unread messages now rather than with the last sender. Their destructors run under the
    // lock, so they must not use this channel.
    queue_.clear();
  }

  enum class Outcome { Message, Timeout, Closed };
  // Waits until a message arrives, the deadline passes, or every sender is gone.
  Outcome pop_until(std::optional<std::chrono::steady_clock::time_point> deadline, T& out) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return !queue_.empty() || senders_ == 0; };
    if (deadline) {
      // The result is that of the predicate, so a message already queued is delivered even when
      // the deadline has passed.
      if (!ready_.wait_until(lock, *deadline, ready)) return Outcome::Timeout;
    } else {
      ready_.wait(lock, ready);
    }
    // Closed is reported only after the queue is drained; messages sent before the last sender
    // went still arrive.
    if (queue_.empty()) return Outcome::Closed;
    out = std::move(queue_.front());
    queue_.pop_front();
    return Outcome::Message;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  std::size_t capacity_;
  std::size_t senders_ = 0;
  bool receiver_gone_ = false;
};

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {
    if (state_) state_->add_sender();
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  // The count moves along with the pointer: the source is left null, so its destructor lowers
  // nothing.
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (state_) state_->drop_sender();
  }

  // Non-blocking; false when the message was dropped.
  bool try_send(T value) const { return state_ && state_->try_push(std::move(value)); }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  // A moved-from receiver holds null and does not close the channel when destroyed, but
  // recv_until() must not be called on it.
  Receiver(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  ~Receiver() {
    if (state_) state_->drop_receiver();
  }
  using Outcome = typename ChannelState<T>::Outcome;
  Outcome recv_until(std::optional<std::chrono::steady_clock::time_point> deadline, T& out) {
    return state_->pop_until(deadline, out);
  }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kivo::audio_engine
