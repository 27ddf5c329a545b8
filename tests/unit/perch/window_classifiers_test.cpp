/*
 * Runs tables of application names, identities and window shapes through the classifiers that
 * decide what is a terminal, what may be one, which owners are ignored and which windows are only
 * cursors or overlays. Two strengths of terminal check are compared: a strict one that needs a
 * known name or identity, and a wider one that also accepts unknown applications. The last test
 * ties the rules together on a simulated desktop: a window list is put in its workspace, and the
 * pet counts as unoccluded unless a window that matters covers the point.
 */
#include "perch/window_classifiers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/sim_desktop.hpp"

namespace kivo::window_perch {
namespace {

TEST(WindowClassifiers, TerminalNames) {
  struct Case {
    const char* name;
    bool terminal;
  };
  // Case and surrounding blanks are ignored, so "  iTerm2  " and "KITTY" match, while a name that
  // is empty or all blanks is no terminal. "Hyperkey" is expected to match too.
  for (const Case& c : {Case{"Alacritty", true}, Case{"  iTerm2  ", true}, Case{"Windows Terminal ", true},
                        Case{"Hyperkey", true}, Case{"Warp", true}, Case{"终端", true}, Case{"KITTY", true},
                        Case{"", false}, Case{" \t ", false}, Case{"Safari", false}, Case{"Visual Studio Code", false}})
    EXPECT_EQ(is_terminal_application(c.name), c.terminal) << c.name;
}

// Linux terminals by the name a window shows (/proc comm, WM_CLASS, desktop entry) and, when that
// name is localised or generic, by the identities the window list carries.
TEST(WindowClassifiers, LinuxTerminalsByNameAndIdentity) {
  for (const char* name : {"gnome-terminal-", "Gnome-terminal-server", "kgx", "konsole", "Konsole", "ptyxis",
                           "Tilix", "terminator", "XTerm", "foot", "footclient", "Alacritty", "kitty", "WezTerm",
                           "wezterm-gui", "guake", "Guake Terminal", "xfce4-terminal", "Xfce Terminal"})
    EXPECT_TRUE(is_terminal_application(name)) << name;
  // Identities mix process names, window classes and reverse-DNS ids. One match is enough, as the
  // row with only "foot" shows.
  const std::pair<const char*, std::vector<std::string>> by_identity[] = {
      {"Консоль", {"kgx", "org.gnome.Console"}},
      {"端末", {"gnome-terminal-server", "Gnome-terminal-server", "org.gnome.Terminal"}},
      {"Ptyxis", {"org.gnome.Ptyxis"}},
      {"Tilix", {"com.gexperts.Tilix"}},
      {"WezTerm", {"org.wezfurlong.wezterm"}},
      {"Fuß", {"foot"}},
  };
  for (const auto& [name, ids] : by_identity) EXPECT_TRUE(is_terminal_application(name, ids)) << name;
  // "Console" alone proves nothing, since macOS has a log viewer of that name: org.gnome.Console
  // counts above, com.apple.Console does not. "Football Manager" must not match through "foot".
  // The list type is spelled out because nested braces give a range-for nothing to deduce.
  for (const auto& [name, ids] : std::initializer_list<std::pair<const char*, std::vector<std::string>>>{
           {"Console", {}}, {"Console", {"com.apple.Console"}}, {"Football Manager", {"fm"}},
           {"Text Editor", {"gnome-text-editor", "org.gnome.TextEditor"}}, {"Firefox", {"firefox", "Navigator"}}})
    EXPECT_FALSE(is_terminal_application(name, ids)) << name;
}

// The common terminal emulators of Linux and macOS by the name they show alone, without the
// identities or the accessibility role that would otherwise give them away.
TEST(WindowClassifiers, CommonTerminalsByNameAlone) {
  for (const char* name :
       {"GNOME Terminal", "Konsole", "Yakuake", "xterm", "URxvt", "rxvt-unicode", "Alacritty", "kitty", "foot",
        "WezTerm", "Tilix", "Terminator", "Guake", "Tilda", "Terminology", "Sakura", "LXTerminal", "QTerminal",
        "MATE Terminal", "Xfce Terminal", "Deepin Terminal", "st", "st-256color", "cool-retro-term", "Black Box",
        "Contour", "Rio", "Extraterm", "Termite", "Eterm", "mlterm", "Zutty", "roxterm", "Ptyxis", "Ghostty", "Tabby",
        "Hyper", "Wave", "Terminal", "iTerm2", "Warp", "Termius", "SecureCRT", "ZOC", "Electerm", "WindTerm",
        "Cathode", "MacTerm", "XQuartz", "Termux", "終端", "端末"})
    EXPECT_TRUE(is_terminal_application(name)) << name;
  // Short terminal names must not match as mere beginnings: "Rio" is not "Riot Client", "Wave" is
  // not "Waveform", "st" is not "Steam". "Determination" and "Intermittent" hold "term" inside a
  // word, which is not enough either.
  for (const char* name : {"Firefox", "Text Editor", "Console", "Steam", "Riot Client", "Waveform", "Stellarium",
                           "Sakura Clicker Wiki", "Determination", "Intermittent Fasting"})
    EXPECT_FALSE(is_terminal_application(name)) << name;
}

// Where a terminal cannot be ruled out: a name made like a terminal's or a shell's, or nothing
// known of the application at all. Ordinary applications are not caught by it.
TEST(WindowClassifiers, WindowsThatMayBeTerminals) {
  // "Console", refused by the strict check, passes here. "Lemon" passes only through its identity,
  // and a blank name with no identity, or a blank one, counts as unknown.
  const std::pair<const char*, std::vector<std::string>> maybe[] = {
      {"Console", {}},          {"Cloud Shell", {}},         {"NeoTerm", {}},  {"TermBox 2", {}},
      {"Lemon", {"lemon-term"}}, {"Vaporwave", {"com.example.VteApp", "vte"}}, {"", {}}, {"  ", {" "}},
      {"Konsole", {}}};
  for (const auto& [name, ids] : maybe) EXPECT_TRUE(may_be_terminal_application(name, ids)) << "'" << name << "'";
  // An empty name is not unknown once a real identity comes with it, as with Nautilus.
  // "Mastermind" again holds "term" inside a word.
  const std::pair<const char*, std::vector<std::string>> not_terminals[] = {
      {"Notes", {}},           {"Visual Studio Code", {"code", "Code"}},     {"Firefox", {"firefox", "Navigator"}},
      {"Thermal Monitor", {}}, {"Text Editor", {"org.gnome.TextEditor"}},      {"", {"org.gnome.Nautilus"}},
      {"Determination", {}},   {"Mastermind", {}}};
  for (const auto& [name, ids] : not_terminals) EXPECT_FALSE(may_be_terminal_application(name, ids)) << name;
}

TEST(WindowClassifiers, IgnoredOwnersAndHudWords) {
  EXPECT_TRUE(is_ignored_system_owner("Finder"));
  EXPECT_TRUE(is_ignored_system_owner("FINDER"));
  EXPECT_TRUE(is_ignored_system_owner("访达"));
  EXPECT_TRUE(is_ignored_system_owner("Control Center"));
  EXPECT_FALSE(is_ignored_system_owner(" Finder"));  // not trimmed
  // Only the spelling with a space is on this list; the overlay rules below deal with
  // "ControlCenter" by themselves.
  EXPECT_FALSE(is_ignored_system_owner("ControlCenter"));

  // Unlike the ignored owners, these names are trimmed before matching. "dwm" must still match
  // whole, so "dwmx" below is refused.
  for (const char* hud : {"KeyCastr", " Computer Use Agent ", "dwm", "ZoomIt64", "UniversalControl"})
    EXPECT_TRUE(is_known_virtual_cursor_or_hud_owner(hud)) << hud;
  for (const char* plain : {"", "Dock Manager", "Safari", "dwmx"})
    EXPECT_FALSE(is_known_virtual_cursor_or_hud_owner(plain)) << plain;
}

TEST(WindowClassifiers, OverlayWindowRules) {
  // Owner 77 and own process 1 differ, so each window starts out as another program's, opaque
  // unless a case says otherwise.
  auto info = [](const char* owner, int layer, double w, double h, std::optional<std::uint8_t> alpha = 255) {
    WindowOverlayInfo i;
    i.owner_name = owner;
    i.layer = layer;
    i.width = w;
    i.height = h;
    i.alpha = alpha;
    i.owner_pid = 77;
    i.own_pid = 1;
    return i;
  };
  EXPECT_FALSE(is_virtual_cursor_or_overlay_window(info("ControlCenter", 25, 400, 500)));  // never an overlay
  EXPECT_TRUE(is_virtual_cursor_or_overlay_window(info("KeyCastr", 25, 400, 500)));
  // The small-size limit includes 128 itself; one unit more in width, as in the next case, and the
  // window is no overlay.
  EXPECT_TRUE(is_virtual_cursor_or_overlay_window(info("Helper", 25, 128, 128)));
  EXPECT_FALSE(is_virtual_cursor_or_overlay_window(info("Helper", 25, 129, 128)));
  EXPECT_TRUE(is_virtual_cursor_or_overlay_window(info("Helper", 25, 1296, 810)));  // 0.9 of the display
  // The size is neither small nor near the display's, so the alpha of 180 decides; with no alpha
  // known, the same window is no overlay.
  EXPECT_TRUE(is_virtual_cursor_or_overlay_window(info("Helper", 25, 400, 500, 180)));
  // Being small does not count on layer 0, where ordinary windows live; being nearly invisible
  // does, as the next case shows.
  EXPECT_FALSE(is_virtual_cursor_or_overlay_window(info("Helper", 0, 128, 128)));
  EXPECT_TRUE(is_virtual_cursor_or_overlay_window(info("Helper", 0, 800, 600, 20)));  // faint
  // Absent alpha is absent, never opaque-or-faint by default.
  EXPECT_FALSE(is_virtual_cursor_or_overlay_window(info("Helper", 25, 400, 500, std::nullopt)));

  // For a window of the target process only faintness counts: 0.1 × 255 = 25.5 rounds to 26 and is
  // an overlay, while 0.2 × 255 = 51 is not, although 64 by 64 would be small enough for another
  // owner.
  auto target = info("Editor", 25, 64, 64, read_window_alpha_u8(0.1));
  target.target_pid = 77;
  EXPECT_TRUE(is_virtual_cursor_or_overlay_window(target));  // byte 26
  target.alpha = read_window_alpha_u8(0.2);
  EXPECT_FALSE(is_virtual_cursor_or_overlay_window(target));  // byte 51, whatever the size
  // Ownership by this process wins over a HUD name, a small size and a faint alpha together.
  auto own = info("KeyCastr", 25, 64, 64, 10);
  own.owner_pid = 1;
  EXPECT_FALSE(is_virtual_cursor_or_overlay_window(own));
}

TEST(WindowClassifiers, AlphaBytes) {
  // 0.5 × 255 = 127.5 rounds up. Values outside 0 to 1 are clamped, but NaN gives no value rather
  // than 0.
  EXPECT_EQ(read_window_alpha_u8(0.5), 128);
  EXPECT_EQ(read_window_alpha_u8(1.7), 255);
  EXPECT_EQ(read_window_alpha_u8(-1.0), 0);
  EXPECT_FALSE(read_window_alpha_u8(std::nullopt));
  EXPECT_FALSE(read_window_alpha_u8(std::nan("")));
}

TEST(WindowClassifiers, PetUnoccludedAtPoint) {
  platform::sim::SimDesktop d;
  using platform::ListedWindow;
  const int own = 9;
  // Each call replaces the whole window list, so no case sees the windows of the one before.
  auto check = [&](std::vector<ListedWindow> list, double x = 100, double y = 100) {
    d.workspace.set_windows(std::move(list));
    return is_pet_unoccluded_at_point(d.workspace, own, x, y);
  };
  // The pet sits on layer 3 and its frame holds the default point (100, 100). The cases below list
  // the possible cover ahead of it.
  const ListedWindow pet{3, own, "KivoTovli", {10, 10, 180, 220}, 1, 1.0};
  EXPECT_TRUE(check({pet}));
  // The pet is still recognised at a slightly different size, here 5 narrower and 6 taller.
  EXPECT_TRUE(check({ListedWindow{3, own, "KivoTovli", {10, 10, 175, 226}, 1, 1.0}}));
  // A larger window of the same process is not taken for the pet, so it covers it.
  EXPECT_FALSE(check({ListedWindow{3, own, "KivoTovli", {0, 0, 600, 500}, 2, 1.0}, pet}));
  // An ordinary window on layer 0 does not count as cover, even when listed first.
  EXPECT_TRUE(check({ListedWindow{0, 50, "Safari", {0, 0, 800, 600}, 3, 1.0}, pet}));
  EXPECT_FALSE(check({ListedWindow{25, 50, "Helper", {0, 0, 400, 500}, 3, 1.0}, pet}));
  EXPECT_TRUE(check({ListedWindow{2000, 50, "Saver", {0, 0, 1440, 900}, 3, 1.0}, pet}));
  // Same layer and frame as the covering "Helper" above, but the owner is a known HUD, so it is
  // passed over.
  EXPECT_TRUE(check({ListedWindow{25, 50, "KeyCastr", {0, 0, 400, 500}, 3, 1.0}, pet}));
  // Edges are inside: a window ending exactly at the point covers it.
  EXPECT_FALSE(check({ListedWindow{25, 50, "Helper", {0, 0, 100, 300}, 3, 1.0}, pet}));
  // With no windows listed, nothing covers the point, and the answer is true even without the pet.
  EXPECT_TRUE(check({}));
}

}  // namespace
}  // namespace kivo::window_perch
