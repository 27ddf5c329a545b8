/*
 * Works out what to call the application behind a window and which ids it goes by.
 * read_window_app_facts gathers raw facts from window properties and /proc; describe_window_app
 * turns them into ids and one display name, trying the lookup before it falls back to the raw
 * facts. desktop_entry_name reads names from .desktop files and keeps its answers in a map shared
 * by all threads behind a mutex.
 */
#include "platform/linux/app_names.hpp"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/linux/x11_connection.hpp"
#include "support/files.hpp"
#include "support/unicode.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::size_t kMaxNameChars = 64;
constexpr std::size_t kMaxRememberedIds = 256;

// The id becomes part of a file path, so a slash or a leading dot is refused.
bool safe_desktop_id(const std::string& id) {
  if (id.empty() || id.size() > 200 || id.front() == '.' || id.front() == '-') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Shown text from another application: valid UTF-8, one line, not too long.
std::string shown(const std::string& raw) {
  std::string text = support::utf8_lossy(raw);
  // Bytes of multi-byte characters are 0x80 and up, so they stay whole; without the cast a signed
  // char would make them negative and blank them.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return std::string(support::truncate_chars(support::trim_white_space(text), kMaxNameChars));
}

// Keeps the order of first insertion, which describe_window_app relies on as its order of
// preference.
void add_unique(std::vector<std::string>& list, const std::string& value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

std::string proc_entry_line(int pid, const char* entry) {
  // Read without leaving a descriptor that a process started meanwhile would inherit.
  auto text = support::read_file_bounded("/proc/" + std::to_string(pid) + "/" + entry, 4096);
  if (!text.ok()) return {};
  const std::string& all = text.value();
  return all.substr(0, all.find('\n'));
}

WindowApp describe_window_app(const WindowAppFacts& facts, const DesktopNameLookup& lookup) {
  WindowApp app;
  for (const auto& id : {facts.executable, facts.comm}) add_unique(app.ids, shown(id));
  for (const auto& word : facts.wm_class) add_unique(app.ids, shown(word));
  add_unique(app.ids, shown(facts.application_id));

  std::vector<std::string> candidates;
  add_unique(candidates, facts.application_id);
  // Goes backwards so that the class is tried before the instance: "editor", "TextEdit" gives the
  // candidates TextEdit, textedit, editor. They stay raw, unlike the ids, because they are matched
  // against file names.
  for (auto it = facts.wm_class.rbegin(); it != facts.wm_class.rend(); ++it) {
    add_unique(candidates, *it);
    add_unique(candidates, lower(*it));
  }
  add_unique(candidates, facts.executable);
  if (lookup) {
    for (const auto& id : candidates) {
      if (!safe_desktop_id(id)) continue;
      // A name that is blank once cleaned up counts as not found, and the next candidate is tried.
      if (auto name = lookup(id); name && !shown(*name).empty()) {
        app.name = shown(*name);
        return app;
      }
    }
  }
  const std::string wm_class = facts.wm_class.empty() ? std::string() : facts.wm_class.back();
  for (const auto& fallback : {wm_class, facts.executable, facts.comm, facts.title}) {
    app.name = shown(fallback);
    if (!app.name.empty()) break;
  }
  return app;
}

std::optional<std::string> desktop_entry_name(const std::string& desktop_id) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::string>> remembered;
  if (!safe_desktop_id(desktop_id)) return std::nullopt;
  {
    // The lock is not held while files are read. Two threads may therefore both load the same id;
    // the later one just stores its result over the first.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = remembered.find(desktop_id); it != remembered.end()) return it->second;
  }
  std::optional<std::string> name;
  GKeyFile* file = g_key_file_new();
  const std::string relative = "applications/" + desktop_id + ".desktop";
  if (g_key_file_load_from_data_dirs(file, relative.c_str(), nullptr, G_KEY_FILE_NONE, nullptr)) {
    if (gchar* value = g_key_file_get_locale_string(file, "Desktop Entry", "Name", nullptr, nullptr)) {
      name = value;
      g_free(value);
    }
  }
  g_key_file_free(file);
  std::lock_guard<std::mutex> lock(mutex);
  if (remembered.size() >= kMaxRememberedIds) remembered.clear();
  // A failed search is stored too, as nullopt, so it isn't repeated on each call.
  remembered[desktop_id] = name;
  return name;
}

WindowAppFacts read_window_app_facts(X11Connection& x, unsigned long window, int pid) {
  WindowAppFacts facts;
  // WM_CLASS is "instance\0class\0".
  if (auto raw = x.text(window, "WM_CLASS")) {
    // With "editor\0TextEdit\0", the first word ends at 6 and the second runs from 7 to 15; start
    // is then 16, the size, and the loop ends. Empty words are skipped, and a missing last NUL is
    // tolerated.
    std::size_t start = 0;
    while (start < raw->size() && facts.wm_class.size() < 2) {
      std::size_t end = raw->find('\0', start);
      if (end == std::string::npos) end = raw->size();
      if (end > start) facts.wm_class.push_back(raw->substr(start, end - start));
      start = end + 1;
    }
  }
  facts.application_id = x.text(window, "_GTK_APPLICATION_ID").value_or("");
  facts.title = x.text(window, "WM_NAME").value_or("");
  if (pid > 0) {
    facts.comm = proc_entry_line(pid, "comm");
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    // If the link can't be read, executable stays empty and the other facts have to do.
    if (!ec) facts.executable = exe.filename().string();
  }
  return facts;
}

}  // namespace kivo::platform::linux_desktop
