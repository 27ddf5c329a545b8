#pragma once
// Accessibility on Linux through AT-SPI 2. Trust is whether the session's accessibility bus is
// enabled. Elements are objects on the accessibility bus; every request carries the element's
// deadline and runs on the calling thread, never on the GTK main loop. The frontmost application
// comes from the window list when one is given, else from the toolkits' active windows.
#include <functional>
#include <optional>

#include "platform/accessibility.hpp"
#include "platform/linux/atspi_bus.hpp"
#include "platform/linux/atspi_coordinates.hpp"
#include "platform/linux/atspi_events.hpp"
#include "platform/linux/atspi_nodes.hpp"

namespace kivo::platform::linux_desktop {

class AtspiAccessibility final : public Accessibility {
 public:
  // The connector is for tests; the default finds the session's accessibility bus.
  explicit AtspiAccessibility(AtspiBus::Connector connector = {});
  // Where the frontmost process comes from (the window list); without it the toolkits' active
  // windows decide.
  void set_frontmost_pid_source(std::function<std::optional<int>()> source) { frontmost_pid_ = std::move(source); }

  // The platform's display scale: extents go out divided by it, hit-test points go in multiplied
  // (for toolkits that answer in screen pixels).
  void set_display_scale(double scale) { coordinates_.set_display_scale(scale); }

  std::uint64_t requests_sent() const { return bus_.requests_sent(); }

  bool is_trusted() override;
  bool is_trusted_with_prompt() override;
  AccessRequest request_access() override;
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

 private:
  AxResult read(const AtspiElement& e, AxAttribute attribute);
  AxResult read_system_wide(const AtspiElement& e, AxAttribute attribute);
  AxResult read_text_value(const AtspiElement& e);
  AxResult read_role(const AtspiElement& e, bool subrole);
  AxResult read_insertion_line(const AtspiElement& e);
  AxResult read_placeholder(const AtspiElement& e);
  AtspiRef application_ref(int pid, const AtspiElement& via);
  std::vector<AtspiRef> applications(const AtspiElement& via);
  AtspiRef frontmost_application(const AtspiElement& via);
  Answer<AtspiRef> active_window(const AtspiElement& app);
  Answer<AtspiRef> focused_element(const AtspiElement& app);
  Answer<AtspiRef> deepest_at(const AtspiElement& app, LogicalPoint p);

  AtspiBus bus_;
  AtspiNodes nodes_;
  AtspiCoordinates coordinates_;
  AtspiObservers observers_;
  std::function<std::optional<int>()> frontmost_pid_;
};

}  // namespace kivo::platform::linux_desktop
