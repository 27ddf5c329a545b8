/*
 * Creates, reads and removes the desktop entry that starts the program at login. Enabling turns
 * the program path into an Exec value, wraps it in the entry text, makes the folder and then
 * publishes the file, and a failure at one step returns before the next. The on or off state is
 * kept only in that file, so is_enabled reads it afresh on each call. An empty entry path stands
 * for a missing home, and enabling, disabling and asking each test for it first.
 */
#include "platform/linux/autostart.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "platform/windows.hpp"
#include "support/files.hpp"
#include "support/private_dir.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

constexpr const char* kNoHome = "no home folder: launch at login is not available";

void say_no_home_once() {
  static std::once_flag said;
  std::call_once(said, [] { std::fprintf(stderr, "kivo-tovli: %s\n", kNoHome); });
}

}  // namespace

support::Result<std::string> autostart_exec_line(std::string_view program) {
  if (program.empty()) return support::fail("no program path");
  // Taken as unsigned, because where plain char is signed the bytes of a UTF-8 path would be
  // negative and fail the test below 0x20.
  for (unsigned char c : program)
    if (c < 0x20 || c == 0x7f) return support::fail("the program path holds a control character");
  // Quoting of the Exec key: reserved characters put the argument in double quotes, inside
  // which " ` $ \ are escaped; % is doubled for field codes.
  static constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
  bool quote = program.find_first_of(reserved) != std::string_view::npos;
  std::string arg;
  if (quote) arg += '"';
  for (char c : program) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    // Doubled whether or not the argument is quoted, as % is not among the reserved characters:
    // a%b becomes a%%b without quotes.
    if (c == '%') arg += '%';
    arg += c;
  }
  if (quote) arg += '"';
  // The value itself is a desktop-entry string, where a backslash is escaped once more.
  std::string value;
  // Has to run after the quoting, so that its backslashes are escaped too: /opt/a b/$x is "/opt/a
  // b/\$x" by now and leaves as "/opt/a b/\\$x".
  for (char c : arg) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value + " --autostart";
}

// Both arguments go in as they are: exec_line must already be escaped, and a newline in either
// would start another line of the entry.
std::string autostart_entry(std::string_view name, std::string_view exec_line) {
  std::string out = "[Desktop Entry]\nType=Application\nName=";
  out += name;
  out += "\nExec=";
  out += exec_line;
  out += "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

// Lines outside the [Desktop Entry] group are ignored, and a text that holds neither switch, even
// an empty one, counts as enabled.
bool entry_enabled(std::string_view text) {
  bool in_main = false;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.front() == '[') {
      in_main = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

std::filesystem::path autostart_entry_path(std::string_view identifier) {
  // The autostart folder sits beside the program's own configuration folder; without a home there is none.
  const std::filesystem::path config = user_config_dir(identifier);
  if (!config.is_absolute()) return {};
  return config.parent_path() / "autostart" / (std::string(identifier) + ".desktop");
}

XdgLaunchAtLogin::XdgLaunchAtLogin(std::filesystem::path entry_path, std::string name, std::string program)
    : entry_path_(std::move(entry_path)), name_(std::move(name)), program_(std::move(program)) {
  // A relative path would land in whatever folder the program was started from.
  if (!entry_path_.is_absolute()) {
    entry_path_.clear();
    say_no_home_once();
  }
}

support::Result<bool> XdgLaunchAtLogin::is_enabled() {
  if (entry_path_.empty()) return false;
  std::error_code ec;
  // A missing file leaves ec clear and means off; a set ec means the check itself failed.
  if (!std::filesystem::exists(entry_path_, ec)) {
    if (ec) return support::fail(ec.message());
    return false;
  }
  auto text = support::read_file_bounded(entry_path_, kMaxEntryBytes);
  if (!text.ok()) return support::fail(text.error().message());
  return entry_enabled(text.value());
}

support::Status<> XdgLaunchAtLogin::enable() {
  if (entry_path_.empty()) return support::fail(kNoHome);
  auto exec = autostart_exec_line(program_);
  if (!exec.ok()) return support::fail(exec.error());
  if (auto made = support::make_missing_owner_only_folders(entry_path_.parent_path()); !made) return made;
  auto written = support::publish_atomically(entry_path_, autostart_entry(name_, exec.value()));
  if (!written.ok()) return support::fail(written.error().message());
  return support::Done{};
}

support::Status<> XdgLaunchAtLogin::disable() {
  if (entry_path_.empty()) return support::Done{};
  std::error_code ec;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(entry_path_, ec);
  if (ec) return support::fail(ec.message());
  return support::Done{};
}

}  // namespace kivo::platform::linux_desktop
