/*
 * Checks which notification, if any, an accessibility event signal turns into, given its
 * interface, member, detail text and detail number. One table drives a single mapping function; it
 * mixes signals that must map with near misses that must give nullopt, so a mapping that grows too
 * broad fails as well.
 */
#include <gtest/gtest.h>

#include "platform/linux/atspi_vocabulary.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::platform::AxNotification;

TEST(AtspiVocabulary, EventSignalsBecomeTheNotificationsObserversAskFor) {
  // For the focused state detail1 decides: 1 maps and 0 does not. The TextChanged row carries 3
  // and still maps.
  struct Case {
    const char* interface_name;
    const char* member;
    const char* detail;
    int detail1;
    std::optional<AxNotification> expected;
  };
  const Case cases[] = {
      {"org.a11y.atspi.Event.Object", "StateChanged", "focused", 1, AxNotification::FocusedElementChanged},
      // Losing focus is the other element's gain; only the gain wakes the observer.
      {"org.a11y.atspi.Event.Object", "StateChanged", "focused", 0, std::nullopt},
      {"org.a11y.atspi.Event.Object", "StateChanged", "defunct", 1, AxNotification::Destroyed},
      {"org.a11y.atspi.Event.Object", "StateChanged", "showing", 1, std::nullopt},
      {"org.a11y.atspi.Event.Object", "BoundsChanged", "", 0, AxNotification::Moved},
      {"org.a11y.atspi.Event.Object", "TextChanged", "insert", 3, AxNotification::ValueChanged},
      {"org.a11y.atspi.Event.Object", "PropertyChange", "accessible-value", 0, AxNotification::ValueChanged},
      {"org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0, std::nullopt},
      {"org.a11y.atspi.Event.Window", "Activate", "", 0, AxNotification::FocusedWindowChanged},
      {"org.a11y.atspi.Event.Window", "Deactivate", "", 0, AxNotification::FocusedWindowChanged},
      {"org.a11y.atspi.Event.Window", "Destroy", "", 0, AxNotification::Destroyed},
      // The same members on another interface are not events of the accessibility tree.
      {"org.example.Window", "Activate", "", 0, std::nullopt},
      {"org.a11y.atspi.Event.Focus", "Focus", "", 0, std::nullopt},
  };
  // EXPECT_EQ lets the loop go on past a failed row, and the streamed fields tell which row it
  // was.
  for (const auto& c : cases)
    EXPECT_EQ(desk::ax_notification_of(c.interface_name, c.member, c.detail, c.detail1), c.expected)
        << c.interface_name << " " << c.member << " " << c.detail << " " << c.detail1;
}
