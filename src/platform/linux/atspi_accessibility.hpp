#pragma once
// Accessibility on Linux. Trust is whether the session's accessibility bus is enabled; element
// access through AT-SPI is not wired yet, so every element query answers "cannot complete" and
// no observer is made, never an invented element.
#include "platform/accessibility.hpp"

namespace kivo::platform::linux_desktop {

class AtspiAccessibility final : public Accessibility {
 public:
  bool is_trusted() override;
  bool is_trusted_with_prompt() override;
  AxElement application(int pid) override;
  AxElement system_wide() override;
  AxResult copy_attribute(const AxElement& element, const std::string& attribute) override;
  AxError set_attribute(const AxElement& element, const std::string& attribute, const AxValue& value) override;
  bool is_settable(const AxElement& element, const std::string& attribute) override;
  AxResult element_at(const AxElement& application, LogicalPoint p) override;
  void set_messaging_timeout(const AxElement& element, std::chrono::milliseconds timeout) override;
  std::optional<int> pid_of(const AxElement& element) override;
  bool same_element(const AxElement& a, const AxElement& b) override;
  std::optional<int> create_observer(int pid, ObserverCallback callback) override;
  bool add_notification(int observer, const AxElement& element, AxNotification notification) override;
  void remove_observer(int observer) override;
  void run_loop_slice(std::chrono::milliseconds slice) override;
};

}  // namespace kivo::platform::linux_desktop
