// Waits in real time for another thread, a socket or a child process to reach a state. A busy
// machine can take seconds where an idle one takes milliseconds: the wait returns as soon as the
// condition holds, and only a condition that never holds runs out.
#pragma once

#include <chrono>
#include <thread>

namespace kivo::testing {

inline constexpr std::chrono::milliseconds kPatientWait{20000};

template <class Pred>
bool eventually(Pred&& pred, std::chrono::milliseconds limit = kPatientWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace kivo::testing
