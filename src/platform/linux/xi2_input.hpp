#pragma once
// Input state on X11: XInput2 raw events counted per device on a thread of their own (XTEST
// devices are synthetic, the others hardware); pointer, buttons and modifiers from the server.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/input_counters.hpp"
#include "platform/linux/pointer_snapshot.hpp"
#include "platform/linux/x11_connection.hpp"

namespace kivo::platform::linux_desktop {

class Xi2Input final : public InputState {
 public:
  Xi2Input();
  ~Xi2Input() override;

  std::uint32_t event_count(CounterSource source, std::uint32_t event_type) override;
  std::uint64_t modifier_flags() override;
  bool button_down(int button) override;
  bool hardware_button_down(int button) override;
  LogicalPoint pointer() override;
  void set_input_listener(std::function<void(InputKind)> listener) override;
  // The presses the listening thread has read, once it has read a marker sent now: a property
  // change on a window of its own connection comes after every event the server sent before it.
  std::optional<std::optional<InputTime>> first_press_after(InputTime after) override;

  void set_scale(double scale) { scale_.store(scale >= 1.0 ? scale : 1.0); }
  bool counting() const { return counting_; }

 private:
  void listen();
  bool synthetic_device(int device);
  PointerState query();

  InputCounters counters_;
  X11Connection query_;  // pointer queries, any thread
  PointerSnapshot snapshot_;
  std::atomic<std::uint64_t> generation_{0};  // raw events seen
  int stop_fd_ = -1;  // wakes the listening thread to end it
  std::atomic<double> scale_{1.0};
  bool counting_ = false;
  Display* events_ = nullptr;  // the listening thread's own connection
  std::map<int, bool> synthetic_;
  void note_press(InputTime time);

  // The latest presses (keys, buttons 1-3) and the markers sent and read, under presses_mutex_.
  unsigned long marker_window_ = 0;
  std::mutex presses_mutex_;
  std::condition_variable marker_read_;
  std::deque<InputTime> presses_;
  bool presses_lost_ = false;  // more presses came than are kept
  std::uint64_t markers_sent_ = 0;
  std::uint64_t markers_read_ = 0;
  std::mutex listener_mutex_;
  std::function<void(InputKind)> listener_;
  std::thread thread_;
};

}  // namespace kivo::platform::linux_desktop
