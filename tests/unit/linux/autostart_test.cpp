/*
 * Exercises launch at login through a desktop entry: the Exec line built from a program path, the
 * reading of an entry as enabled or not, and the object that writes and removes the file. The
 * later tests cover where the entry goes, which depends on the process environment, and what
 * happens when no home folder can be found.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/autostart.hpp"
#include "platform/linux/indicator_menus.hpp"
#include "private_tmp.hpp"

namespace desk = kivo::platform::linux_desktop;
namespace fs = std::filesystem;

TEST(AutostartExec, QuotesAndEscapesThePath) {
  // A space calls for quotes, while a plain path stays bare. For a$b quoting gives \$ and the
  // string layer \\$, hence four backslashes in the C++ literal; a backslash in the path itself
  // ends up as four, written as eight.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/kivo-tovli", "/usr/bin/kivo-tovli --autostart"},
      {"/opt/Kivo Tovli/kivo", "\"/opt/Kivo Tovli/kivo\" --autostart"},
      // Inside quotes " ` $ \ take a backslash, which the desktop-entry string layer doubles.
      {"/opt/a$b/kivo", "\"/opt/a\\\\$b/kivo\" --autostart"},
      {"/opt/a\"b/kivo", "\"/opt/a\\\\\"b/kivo\" --autostart"},
      {"/opt/a\\b/kivo", "\"/opt/a\\\\\\\\b/kivo\" --autostart"},
      // A percent sign would otherwise be a field code.
      {"/opt/100%/kivo", "/opt/100%%/kivo --autostart"},
  };
  for (const auto& [path, exec] : cases) {
    auto line = desk::autostart_exec_line(path);
    ASSERT_TRUE(line.ok()) << path;
    EXPECT_EQ(line.value(), exec) << path;
  }
  // A newline would end the Exec line and start a key of its own, so such a path is refused, not
  // escaped.
  EXPECT_FALSE(desk::autostart_exec_line("/opt/a\nExec=evil").ok());
  EXPECT_FALSE(desk::autostart_exec_line("").ok());
}

TEST(AutostartEntry, EnabledUnlessHiddenOrSwitchedOff) {
  EXPECT_TRUE(desk::entry_enabled(desk::autostart_entry("KivoTovli", "/k --autostart")));
  EXPECT_FALSE(desk::entry_enabled("[Desktop Entry]\nExec=x\nHidden=true\n"));
  // The spaces around the equals sign and the carriage return must not hide the false.
  EXPECT_FALSE(desk::entry_enabled("[Desktop Entry]\nX-GNOME-Autostart-enabled = false\r\n"));
  // Keys of other groups do not count.
  EXPECT_TRUE(desk::entry_enabled("[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n"));
}

TEST(XdgLaunchAtLogin, EnableWritesTheEntryAndDisableRemovesIt) {
  fs::path dir = fs::temp_directory_path() / ("kivo-autostart-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // The autostart folder does not exist yet, so enable() has to create it.
  fs::path entry = dir / "autostart" / "id.desktop";
  desk::XdgLaunchAtLogin login(entry, "KivoTovli", "/opt/Kivo Tovli/kivo");

  ASSERT_TRUE(login.is_enabled().ok());
  EXPECT_FALSE(login.is_enabled().value());
  EXPECT_TRUE(login.disable().ok());  // nothing to remove is fine

  ASSERT_TRUE(login.enable().ok());
  EXPECT_TRUE(login.is_enabled().value());
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Exec=\"/opt/Kivo Tovli/kivo\" --autostart\n"), std::string::npos);
  EXPECT_NE(text.find("Name=KivoTovli\n"), std::string::npos);

  ASSERT_TRUE(login.disable().ok());
  EXPECT_FALSE(login.is_enabled().value());
  fs::remove_all(dir);
}

TEST(XdgLaunchAtLogin, EntryPathFollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(desk::autostart_entry_path("app.kivo.tovli"), fs::path("/tmp/cfg/autostart/app.kivo.tovli.desktop"));
  // An unset variable is unset again, since setting it to an empty string would not restore the
  // same state.
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// Without any home folder nothing lands in the folder the program was started from.
TEST(XdgLaunchAtLogin, NoHomeKeepsNothingAndSaysSoOnce) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  namespace detail = kivo::test::private_tmp_detail;
  const std::string said = detail::in_child(detail::make_namespace, [] {
    constexpr uid_t kUnlisted = 4747;  // not in the password database
    const int err = ::open("/tmp/stderr", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // chmod follows mkdir because the umask may have cut the mode. The folder must be writable for
    // the new user: otherwise a stray write would fail and the emptiness check below would pass
    // for the wrong reason.
    if (::mkdir("/tmp/start", 0777) != 0 || ::chmod("/tmp/start", 0777) != 0 || err < 0 || ::dup2(err, 2) < 0 ||
        !detail::become(kUnlisted) || ::chdir("/tmp/start") != 0)
      return std::string("setup failed");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);
    // Findings are gathered as text, and only an empty report passes.
    std::string report;
    if (!desk::autostart_entry_path("id").empty()) report += "entry path: " + desk::autostart_entry_path("id").string() + "\n";
    if (!desk::tray_icon_dir("id").empty()) report += "tray folder: " + desk::tray_icon_dir("id").string() + "\n";
    // Each round makes a new object, so the message has to be limited to once across objects, not
    // once per object.
    for (int round = 0; round < 2; ++round) {
      desk::XdgLaunchAtLogin login(desk::autostart_entry_path("id"), "KivoTovli", "/opt/kivo");
      if (login.enable().ok()) report += "enabled\n";
      if (!login.is_enabled().ok() || login.is_enabled().value()) report += "reported enabled\n";
      // Disabling succeeds even without an entry path, as there is nothing to remove.
      if (!login.disable().ok()) report += "disable failed\n";
    }
    if (!fs::is_empty("/tmp/start")) report += "something was written where the program started\n";
    const std::string log = detail::read_all(::open("/tmp/stderr", O_RDONLY | O_CLOEXEC));
    const std::string line = "kivo-tovli: no home folder: launch at login is not available\n";
    const std::size_t first = log.find(line);
    // Both a missing message and a second copy of it count as failures.
    if (first == std::string::npos || log.find(line, first + 1) != std::string::npos) report += "standard error: " + log;
    return report;
  });
  EXPECT_EQ(said, "");
}
