#pragma once
// What a probe of the frontmost application's focused element found: the application, the
// element's text when Accessibility shows it, and whether it is an editable field, a terminal, a
// password field or in the middle of an input-method composition. Perching and the magic
// optimizer both read it.
#include <cstdint>
#include <optional>
#include <string>

namespace kivo::platform {

struct FocusedEditableProbe {
  std::string app_name;
  std::optional<std::string> text;
  std::optional<std::int32_t> pid;
  std::optional<std::int32_t> window_number;
  bool editable = false;
  bool terminal = false;
  bool secure = false;
  bool composing = false;
  bool operator==(const FocusedEditableProbe&) const = default;
};

}  // namespace kivo::platform
