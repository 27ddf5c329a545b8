#pragma once
// The application handle every handler and command receives: the platform, the managed state and
// event emission.
#include <memory>
#include <string_view>

#include "shell/shared_state.hpp"
#include "platform/platform.hpp"
#include "support/json_value.hpp"

namespace kivo::lib {

class AppHandle {
 public:
  AppHandle(platform::Platform platform, std::shared_ptr<SharedAppState> state)
      : platform_(platform), state_(std::move(state)) {}

  platform::Platform& platform() { return platform_; }
  SharedAppState& state() { return *state_; }
  std::shared_ptr<SharedAppState> shared_state() const { return state_; }

  // To every page. Callers ignore a failure (invalid name): nothing is sent then.
  support::Status<> emit(std::string_view event, const json::Value& payload = json::Value()) {
    return platform_.bridge.emit(event, payload);
  }
  support::Status<> emit_to(std::string_view window, std::string_view event, const json::Value& payload = json::Value()) {
    return platform_.bridge.emit_to(window, event, payload);
  }

 private:
  platform::Platform platform_;
  std::shared_ptr<SharedAppState> state_;
};

}  // namespace kivo::lib
