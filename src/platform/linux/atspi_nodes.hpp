#pragma once
// Elements on the accessibility bus and the plain AT-SPI requests about them (role, states,
// children, extents, text), each bounded by the element's deadline.
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi_bus.hpp"
#include "platform/linux/atspi_vocabulary.hpp"

namespace kivo::platform::linux_desktop {

inline constexpr const char* kAtspiRootPath = "/org/a11y/atspi/accessible/root";

// An accessible object (bus name and path), or the system-wide element. The time-out is the
// element's own (0: the default of the system-wide element).
class AtspiElement final : public AxElementImpl {
 public:
  AtspiElement(std::string bus_name, std::string path) : bus_name(std::move(bus_name)), path(std::move(path)) {}
  static std::shared_ptr<const AtspiElement> system_wide() {
    return std::make_shared<const AtspiElement>(std::string(), std::string());
  }
  bool is_system_wide() const { return bus_name.empty(); }
  bool is_application() const { return path == kAtspiRootPath; }

  const std::string bus_name;
  const std::string path;
  mutable std::atomic<int> timeout_ms{0};
};
using AtspiRef = std::shared_ptr<const AtspiElement>;

const AtspiElement* atspi_element(const AxElement& element);

template <class T>
struct Answer {
  AxError error = AxError::Ok;
  T value{};
  bool ok() const { return error == AxError::Ok; }
};

struct Extents {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

class AtspiNodes {
 public:
  // Children lists longer than this are cut: no caller walks further, and a page's table must
  // not cost a megabyte per read.
  static constexpr std::size_t kMaxChildren = 4096;
  // Text longer than this (in characters) is not fetched; no reader accepts that much.
  static constexpr std::int32_t kMaxTextCharacters = 1 << 18;

  explicit AtspiNodes(AtspiBus& bus) : bus_(bus) {}

  // The default deadline for elements without their own.
  void set_default_timeout(std::chrono::milliseconds t) { default_ms_.store(static_cast<int>(t.count())); }
  std::chrono::milliseconds deadline(const AtspiElement& e) const;

  BusReply call(const AtspiElement& e, const char* interface_name, const char* method, GVariant* parameters,
                const GVariantType* reply_type) const;
  BusReply property(const AtspiElement& e, const char* interface_name, const char* name) const;

  // An element from an "(so)" reference; null for AT-SPI's null object. It inherits the time-out
  // of the element it was read through.
  AtspiRef reference(GVariant* so, const AtspiElement& via) const;

  Answer<std::uint32_t> role(const AtspiElement& e) const;
  Answer<AtspiStates> states(const AtspiElement& e) const;
  Answer<std::vector<AtspiRef>> children(const AtspiElement& e) const;
  Answer<AtspiRef> parent(const AtspiElement& e) const;
  Answer<Extents> extents(const AtspiElement& e) const;
  Answer<AtspiRef> child_at_point(const AtspiElement& e, int x, int y) const;
  Answer<std::string> object_attribute(const AtspiElement& e, std::string_view key) const;
  // Several object attributes from one request; an entry is empty where the key is missing.
  Answer<std::vector<std::optional<std::string>>> object_attributes(const AtspiElement& e,
                                                                    std::initializer_list<std::string_view> keys) const;
  Answer<std::string> name(const AtspiElement& e) const;
  Answer<std::string> localized_role_name(const AtspiElement& e) const;
  Answer<std::int32_t> character_count(const AtspiElement& e) const;
  Answer<std::int32_t> caret_offset(const AtspiElement& e) const;
  Answer<std::string> text(const AtspiElement& e, std::int32_t start, std::int32_t end) const;
  Answer<AxRange> selection(const AtspiElement& e) const;
  Answer<double> current_value(const AtspiElement& e) const;
  // Whether e implements the AT-SPI interface (e.g. "org.a11y.atspi.EditableText").
  Answer<bool> implements(const AtspiElement& e, std::string_view interface_name) const;
  // The toolkit of the application that owns e ("GTK", "Chromium", ...).
  Answer<std::string> toolkit_name(const AtspiElement& e) const;
  // The first focused descendant of a window or application, by the toolkit's own search.
  Answer<AtspiRef> focused_descendant(const AtspiElement& e) const;

 private:
  AtspiBus& bus_;
  std::atomic<int> default_ms_{250};
};

}  // namespace kivo::platform::linux_desktop
