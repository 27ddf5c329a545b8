// The names windows' applications are shown and recognised by: the desktop entry's name, else the
// WM_CLASS, never the process name the kernel cut to 15 bytes.
#include "platform/linux/app_names.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace kivo::platform::linux_desktop {
namespace {

TEST(AppNames, DesktopEntryThenWmClassThenProcess) {
  const std::map<std::string, std::string> entries = {{"org.gnome.Terminal", "Терминал"},
                                                       {"org.gnome.Console", "Console"}};
  std::vector<std::string> asked;
  const DesktopNameLookup lookup = [&](const std::string& id) -> std::optional<std::string> {
    asked.push_back(id);
    auto it = entries.find(id);
    return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
  };

  WindowAppFacts terminal{{"gnome-terminal-server", "Gnome-terminal-server"}, "org.gnome.Terminal",
                          "gnome-terminal-server", "gnome-terminal-", "~"};
  const WindowApp shown = describe_window_app(terminal, lookup);
  EXPECT_EQ(shown.name, "Терминал");
  EXPECT_EQ(shown.ids, (std::vector<std::string>{"gnome-terminal-server", "gnome-terminal-", "Gnome-terminal-server",
                                                  "org.gnome.Terminal"}));

  // No entry: the WM_CLASS class, not the cut process name.
  terminal.application_id.clear();
  EXPECT_EQ(describe_window_app(terminal, lookup).name, "Gnome-terminal-server");
  EXPECT_EQ(describe_window_app(WindowAppFacts{{}, "", "", "gnome-terminal-", "t"}, lookup).name, "gnome-terminal-");
  EXPECT_EQ(describe_window_app(WindowAppFacts{{}, "", "", "", "Untitled"}, lookup).name, "Untitled");

  // Properties are the application's own words: never used as a path, and shown as one plain line.
  asked.clear();
  const WindowApp hostile =
      describe_window_app(WindowAppFacts{{"../../../../tmp/evil", std::string("Ev\nil\xff", 6)}, "", "", "", ""}, lookup);
  EXPECT_TRUE(std::none_of(asked.begin(), asked.end(), [](const std::string& id) { return id.find('/') != std::string::npos; }));
  EXPECT_EQ(hostile.name, "Ev il\uFFFD");
  EXPECT_EQ(describe_window_app(WindowAppFacts{{std::string(300, 'x')}, "", "", "", ""}, nullptr).name.size(), 64u);
}

TEST(AppNames, ProcessEntriesAreReadToTheirFirstLineAndLeaveNoDescriptorOpen) {
  auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  std::string comm;
  std::ifstream("/proc/self/comm") >> comm;
  EXPECT_EQ(proc_entry_line(::getpid(), "comm"), comm);
  EXPECT_EQ(proc_entry_line(::getpid(), "status").rfind("Name:", 0), 0u);  // several lines: the first
  EXPECT_EQ(proc_entry_line(-1, "comm"), "");
  EXPECT_EQ(proc_entry_line(::getpid(), "no-such-entry"), "");
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
