/*
 * Checks which calls from a page are carried out, first against the built-in grant and then
 * against small grants built by hand. The check functions give nothing for an allowed call and the
 * refusal text otherwise. A plugin command needs an entry that agrees on key, window label and
 * origin, while the program's own commands pass check_page_call from local pages and are refused
 * to remote ones.
 */
#include <gtest/gtest.h>

#include <array>

#include "app_config/config_error.hpp"
#include "app_config/grant.hpp"

namespace kivo::app_config {
namespace {

// The two labels that real windows carry. The grant's entries name "main" as well, but no declared
// window has that label.
const char* const kWindows[] = {"pet", "optimizer"};

TEST(Grant, HoldsTheFixedKeysAndEntries) {
  const ShellCommandGrant& g = builtin_grant();
  EXPECT_EQ(g.key_count(), 110u);
  // Granting a key again adds an entry instead of merging, so 142 entries over 110 keys mean 32
  // repeats. A change to the granted commands has to update both numbers.
  EXPECT_EQ(g.entry_count(), 142u);
  for (const auto& [key, entries] : g.entries()) {
    EXPECT_TRUE(is_builtin_command_key(key)) << key;
    for (const GrantEntry& e : entries) {
      EXPECT_EQ(e.origin, OriginKind::local);
      // Fatal, because the next lines index the list. They also fix its order, so a reordering
      // fails here even if the same windows are granted.
      ASSERT_EQ(e.windows.size(), 3u);
      EXPECT_EQ(e.windows[0].text(), "main");
      EXPECT_EQ(e.windows[1].text(), "optimizer");
      EXPECT_EQ(e.windows[2].text(), "pet");
    }
  }
  EXPECT_EQ(g.entries().at("plugin:event|listen").size(), 2u);
  EXPECT_EQ(g.entries().at("plugin:window|outer_position").size(), 2u);
  EXPECT_EQ(g.entries().at("plugin:window|start_dragging").size(), 1u);
}

TEST(Grant, CarriesOutGrantedCommandsFromBothWindows) {
  for (const char* window : kWindows) {
    for (const char* command : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                "plugin:window|outer_position", "plugin:window|hide",
                                "plugin:window|start_dragging", "plugin:app|version",
                                "plugin:menu|popup", "plugin:path|basename"}) {
      EXPECT_EQ(check_builtin_command(window, command), std::nullopt) << window << " " << command;
    }
  }
}

TEST(Grant, RefusesEverythingElseWithTheAclText) {
  // Keys must match whole and with their case, so one trailing space is enough for a refusal. The
  // command goes into the text unchanged: the empty one gives "Command  not allowed by ACL" with
  // two spaces.
  const char* refused[] = {
      "plugin:window|set_size", "plugin:window|create", "plugin:window|set_always_on_top",
      "plugin:window|destroy", "plugin:webview|create_webview_window", "plugin:app|exit",
      "plugin:app|default_window_icon", "plugin:global-shortcut|register_all",
      // whole facilities left out
      "plugin:clipboard-manager|read_text", "plugin:clipboard-manager|write_text",
      "plugin:clipboard-manager|clear", "plugin:opener|open_url", "plugin:opener|open_path",
      "plugin:opener|reveal_item_in_dir", "plugin:autostart|enable", "plugin:autostart|disable",
      "plugin:autostart|is_enabled",
      // near misses of granted keys
      "plugin:window|Start_dragging", "plugin:window|start_dragging ", "window|start_dragging",
      "plugin:event|listen|x", "",
  };
  for (const char* window : kWindows) {
    for (const char* command : refused) {
      EXPECT_EQ(check_builtin_command(window, command),
                "Command " + std::string(command) + " not allowed by ACL")
          << window << " " << command;
    }
  }
}

TEST(Grant, OnlyTheProgramsOwnPagesAndWindows) {
  // The same window and command pass with the default origin in an earlier test, so the origin
  // alone causes this refusal.
  EXPECT_EQ(check_builtin_command("pet", "plugin:event|listen", OriginKind::remote),
            "Command plugin:event|listen not allowed by ACL");
  // "pet2" and "optimizer " begin with a granted label, which shows that a pattern without a star
  // must cover the label to its end.
  for (const char* window : {"settings", "Pet", "", "pet2", "optimizer "}) {
    EXPECT_TRUE(check_builtin_command(window, "plugin:event|listen").has_value()) << window;
  }
}

TEST(Grant, ProgramCommandsPassFromOwnPagesOnly) {
  for (const char* window : kWindows) {
    EXPECT_EQ(check_page_call(window, "get_user_preferences", OriginKind::local), std::nullopt);
    EXPECT_EQ(check_page_call(window, "set_pinned_state", OriginKind::local), std::nullopt);
    EXPECT_EQ(check_page_call(window, "get_user_preferences", OriginKind::remote),
              "Command get_user_preferences not allowed by ACL");
    // A local origin does not exempt plugin commands from the grant: set_size is refused where
    // hide, which has an entry, passes.
    EXPECT_EQ(check_page_call(window, "plugin:window|set_size", OriginKind::local),
              "Command plugin:window|set_size not allowed by ACL");
    EXPECT_EQ(check_page_call(window, "plugin:window|hide", OriginKind::local), std::nullopt);
  }
}

TEST(Grant, KeyGrantedTwiceActsAsOnce) {
  using namespace std::string_view_literals;
  static constexpr std::array windows{"pet"sv};
  static constexpr std::array commands{"plugin:x|y"sv};
  const Capability once[] = {{windows, commands}};
  const Capability twice[] = {{windows, commands}, {windows, commands}};
  ShellCommandGrant a = ShellCommandGrant::build(once);
  ShellCommandGrant b = ShellCommandGrant::build(twice);
  // Both entries are kept, so the equality below is about decisions and not about stored contents.
  EXPECT_EQ(b.entry_count(), 2u);
  for (const char* window : {"pet", "optimizer"}) {
    for (OriginKind origin : {OriginKind::local, OriginKind::remote}) {
      EXPECT_EQ(a.allows(window, "plugin:x|y", origin), b.allows(window, "plugin:x|y", origin));
    }
  }
  // Two grants that refused everything would also agree in the loop, so one call must really be
  // allowed.
  EXPECT_TRUE(b.allows("pet", "plugin:x|y", OriginKind::local));
}

TEST(Grant, WindowPatterns) {
  // Parsing gives an empty optional for a pattern it does not accept: an empty one, one with a
  // space or one with a question mark.
  EXPECT_FALSE(WindowPattern::parse(""));
  EXPECT_FALSE(WindowPattern::parse("pet window"));
  EXPECT_FALSE(WindowPattern::parse("pet?"));
  auto glob = WindowPattern::parse("opt*er");
  ASSERT_TRUE(glob);
  EXPECT_TRUE(glob->matches("optimizer"));
  // The star may stand for no characters at all: "opt" followed directly by "er".
  EXPECT_TRUE(glob->matches("opter"));
  // The text after the star must end the label, so the extra "s" fails.
  EXPECT_FALSE(glob->matches("optimizers"));
  EXPECT_TRUE(WindowPattern::parse("*")->matches(""));
  EXPECT_FALSE(WindowPattern::parse("pet")->matches("pe"));

  using namespace std::string_view_literals;
  static constexpr std::array bad{"pet"sv, "main window"sv};
  static constexpr std::array commands{"plugin:event|listen"sv};
  const Capability caps[] = {{bad, commands}};
  // One bad pattern stops the whole build, although "pet" beside it is valid.
  EXPECT_THROW(ShellCommandGrant::build(caps), ConfigError);
}

}  // namespace
}  // namespace kivo::app_config
