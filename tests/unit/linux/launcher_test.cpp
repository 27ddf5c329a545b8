/*
 * Checks the launcher's address rules and its waiting runs against a real /bin/sh, then the
 * functions that pick a window's layer and the display under a point.
 */
#include <gtest/gtest.h>

#include "platform/linux/ewmh_workspace.hpp"
#include "platform/linux/gio_launcher.hpp"

namespace desk = kivo::platform::linux_desktop;

TEST(GioLauncher, SchemesAndTheHttpsOnlyRule) {
  EXPECT_EQ(desk::url_scheme("HTTPS://example.com"), "https");
  // After a leading letter, digits, plus and dot belong to the scheme, which ends at the colon.
  EXPECT_EQ(desk::url_scheme("x-scheme+1.a:rest"), "x-scheme+1.a");
  EXPECT_FALSE(desk::url_scheme("example.com").has_value());
  EXPECT_FALSE(desk::url_scheme(":x").has_value());
  EXPECT_FALSE(desk::url_scheme("1http://x").has_value());

  desk::GioLauncher launcher;
  // Refused before anything is started.
  EXPECT_FALSE(launcher.open_url("http://example.com", true).ok());
  EXPECT_FALSE(launcher.open_url("file:///etc/passwd", true).ok());
  // Without the https-only rule, an address lacking a scheme or holding a line break is still
  // refused.
  EXPECT_FALSE(launcher.open_url("not an address", false).ok());
  EXPECT_FALSE(launcher.open_url("https://a.example/\nx", false).ok());
}

TEST(GioLauncher, RunAndWaitGivesOutputAndStatus) {
  desk::GioLauncher launcher;
  // A non-zero exit is still a completed run; a program that cannot be started gives an error
  // instead.
  auto r = launcher.run_and_wait("/bin/sh", {"-c", "printf 'hi there'; exit 3"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->output, "hi there");
  EXPECT_EQ(r->exit_status, 3);

  // The shell kills itself, so it has no exit code and -1 stands in.
  auto killed = launcher.run_and_wait("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->exit_status, -1);

  // Output beyond the bound is drained but not kept, so the child never blocks.
  auto big = launcher.run_and_wait("/bin/sh", {"-c", "head -c 3000000 /dev/zero"});
  ASSERT_TRUE(big.ok());
  // Of 3000000 bytes written, the first 1048576 are kept.
  EXPECT_EQ(big->output.size(), 1u << 20);
  EXPECT_EQ(big->exit_status, 0);

  EXPECT_FALSE(launcher.run_and_wait("/nonexistent/kivo-helper", {}).ok());
}

TEST(EwmhWorkspace, LayersAndDisplayLookup) {
  EXPECT_EQ(desk::window_layer(false, false), 0);
  EXPECT_EQ(desk::window_layer(false, true), 3);
  EXPECT_EQ(desk::window_layer(true, true), 20);

  std::vector<kivo::platform::Rect> displays = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(desk::display_at(displays, {2000, 10}), displays[1]);
  EXPECT_EQ(desk::display_at(displays, {10, 10}), displays[0]);
  // Left of both displays, so the fixed fallback is given, as with no displays.
  EXPECT_EQ(desk::display_at(displays, {-5, 10}), (kivo::platform::Rect{0, 0, 1440, 900}));
  EXPECT_EQ(desk::display_at({}, {10, 10}), (kivo::platform::Rect{0, 0, 1440, 900}));
}
