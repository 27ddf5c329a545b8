// The AT-SPI backend against a real GTK application and Chromium on a virtual X server with the
// session's accessibility bus: roles, frames (against the X geometry, also on a scaled display),
// focus, text, selection and caret; perch detection finds the text view and the textarea and
// refuses the password entry; the observer wakes on a focus change and a move, also after its
// connection was made again; a stopped application costs one deadline. Exits 77 (skipped) when no
// accessibility bus can start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "child_wait.hpp"
#include "desktop/atspi_fixture.hpp"
#include "perch/ax_reader.hpp"
#include "perch/foreground_probes.hpp"
#include "perch/perch_detection.hpp"
#include "platform/linux/atspi_accessibility.hpp"

namespace {

using namespace std::chrono_literals;
using kivo::platform::AxElement;
using kivo::platform::AxError;
using kivo::platform::AxNotification;
using kivo::platform::AxRange;
using kivo::platform::LogicalPoint;
using kivo::platform::LogicalSize;
using kivo::platform::linux_desktop::AtspiAccessibility;

using namespace kivo::atspi_fixture;

int failures = 0;
// On a busy machine an application can take seconds to answer or to apply a change; every wait
// ends as soon as its condition holds.
constexpr auto kPatience = 20s;
// An element's own deadline in these scenes: a test's patience, not the probe's.
constexpr auto kPatientDeadline = 5s;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

std::string role_of(AtspiAccessibility& ax, const AxElement& e) { return read<std::string>(ax, e, "AXRole").value_or("-"); }

// Writing through the backend: the selection, the caret and its line, and the whole text (put
// back afterwards) where the field says it can be set; where it says not, setting fails and the
// text stays. The text has a line break after its first 10 characters. Some toolkits apply a
// change a moment later, so read-backs wait for it.
void editing_scene(AtspiAccessibility& ax, const AxElement& field, const std::string& original, const std::string& label) {
  check(wait_for([&] { return ax.is_settable(field, "AXSelectedTextRange"); }, kPatience),
        label + ": the selection is settable");
  check(ax.set_attribute(field, "AXSelectedTextRange", AxRange{1, 3}) == AxError::Ok &&
            wait_for([&] { return read<AxRange>(ax, field, "AXSelectedTextRange") == AxRange{1, 3}; }, kPatience),
        label + ": a selection is set and read back");
  check(ax.set_attribute(field, "AXSelectedTextRange", AxRange{12, 0}) == AxError::Ok &&
            wait_for([&] { return read<AxRange>(ax, field, "AXSelectedTextRange") == AxRange{12, 0}; }, kPatience) &&
            read<double>(ax, field, "AXInsertionPointLineNumber") == 1.0,
        label + ": the caret moves to the second line");
  check(ax.set_attribute(field, "AXSelectedTextRange", AxRange{-1, 2}) == AxError::Invalid &&
            ax.set_attribute(field, "AXValue", std::string("a\0b", 3)) == AxError::Invalid &&
            ax.set_attribute(field, "AXValue", 3.0) == AxError::Invalid,
        label + ": bad values are refused before any request");
  if (!ax.is_settable(field, "AXValue")) {
    std::printf("note: %s offers no way to set its text\n", label.c_str());
    check(ax.set_attribute(field, "AXValue", std::string("rewritten by kivo")) != AxError::Ok &&
              wait_for([&] { return read<std::string>(ax, field, "AXValue") == original; }, kPatience),
          label + ": a text that is not settable is not set");
    return;
  }
  check(ax.set_attribute(field, "AXValue", std::string("rewritten by kivo")) == AxError::Ok &&
            wait_for([&] { return read<std::string>(ax, field, "AXValue") == std::string("rewritten by kivo"); }, kPatience),
        label + ": the text is replaced");
  check(ax.set_attribute(field, "AXValue", original) == AxError::Ok &&
            wait_for([&] { return read<std::string>(ax, field, "AXValue") == original; }, kPatience),
        label + ": the text is put back");
}

// The bus connection closes under an observer: the next request connects again and the observer
// follows onto the new connection, so it still wakes on a focus change.
void reconnect_scene(int pid) {
  GDBusConnection* handed = nullptr;
  int attempts = 0;
  AtspiAccessibility ax([&]() -> GDBusConnection* {
    ++attempts;
    if (handed) g_object_unref(handed);
    handed = kivo::platform::linux_desktop::connect_to_accessibility_bus();
    return handed ? G_DBUS_CONNECTION(g_object_ref(handed)) : nullptr;
  });
  std::atomic<int> focus_changes{0};
  AxElement root = ax.application(pid);
  auto observer = ax.create_observer(pid, [&](AxNotification n, const AxElement&) {
    if (n == AxNotification::FocusedElementChanged) ++focus_changes;
  });
  check(root && observer && ax.add_notification(*observer, root, AxNotification::FocusedElementChanged),
        "an observer on a second connection");
  if (!observer || !handed) return;
  g_dbus_connection_close_sync(handed, nullptr, nullptr);
  // On a busy machine the first try can run out its deadline; the pause after it is short.
  check(wait_for([&] { return ax.application(pid) != nullptr; }, 10s) && attempts >= 2,
        "a closed connection is made again on the next request");
  // Focus moves once a second: a move made before the observer was bound again is not an event.
  auto until = std::chrono::steady_clock::now() + 10s;
  auto next_move = std::chrono::steady_clock::now();
  while (focus_changes == 0 && std::chrono::steady_clock::now() < until) {
    if (std::chrono::steady_clock::now() >= next_move) {
      kill(pid, SIGUSR1);
      next_move += 1s;
    }
    ax.run_loop_slice(45ms);
  }
  check(focus_changes > 0, "the observer wakes on the new connection");
  ax.remove_observer(*observer);
  if (handed) g_object_unref(handed);
}

// A window's X geometry in pixels (xdotool), found by its title.
std::optional<kivo::platform::Rect> x_geometry(const std::string& title) {
  const std::string command = "xdotool search --name '^" + title + "$' getwindowgeometry --shell 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  kivo::platform::Rect r;
  int seen = 0;
  char line[128];
  while (std::fgets(line, sizeof line, out)) {
    double v = 0;
    if (std::sscanf(line, "X=%lf", &v) == 1) r.x = v, seen |= 1;
    if (std::sscanf(line, "Y=%lf", &v) == 1) r.y = v, seen |= 2;
    if (std::sscanf(line, "WIDTH=%lf", &v) == 1) r.width = v, seen |= 4;
    if (std::sscanf(line, "HEIGHT=%lf", &v) == 1) r.height = v, seen |= 8;
  }
  pclose(out);
  if (seen != 15) return std::nullopt;
  return r;
}

// A window's frame is its X geometry (pixels) in logical points.
void window_matches_x_geometry(AtspiAccessibility& ax, const AxElement& window, const std::string& title, double scale,
                               const std::string& label) {
  auto geometry = x_geometry(title);
  auto wp = read<LogicalPoint>(ax, window, "AXPosition");
  auto ws = read<LogicalSize>(ax, window, "AXSize");
  const bool matches = geometry && wp && ws && std::abs(wp->x - geometry->x / scale) < 1 &&
                       std::abs(wp->y - geometry->y / scale) < 1 && std::abs(ws->width - geometry->width / scale) < 1 &&
                       std::abs(ws->height - geometry->height / scale) < 1;
  if (!matches && geometry && wp && ws)
    std::printf("X geometry %g,%g %gx%g; frame %g,%g %gx%g\n", geometry->x, geometry->y, geometry->width,
                geometry->height, wp->x, wp->y, ws->width, ws->height);
  check(matches, label + "'s frame is its X geometry in logical points");
}

// Chromium with a textarea page: its tree, the textarea's text and DOM facts, and detection.
void chromium_scene(AtspiAccessibility& ax, double scale) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) {
    std::printf("skip Chromium scene: %s is not installed\n", chromium);
    return;
  }
  char dir[] = "/tmp/kivo-atspi-chromium-XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string page =
      "data:text/html,<title>kivo</title><textarea%20autofocus%20id=prompt%20class='composer%20box'%20"
      "placeholder='Ask%20anything'%20style='width:500px;height:120px'>hello%20kivo%0Asecond%20line</textarea>";
  App app;
  check(start_process({chromium, "--no-sandbox", "--force-renderer-accessibility", "--no-first-run", "--disable-gpu",
                       "--disable-dev-shm-usage", std::string("--user-data-dir=") + dir, "--window-position=80,60",
                       "--window-size=800,600", "--app=" + page},
                      app, false),
        "Chromium starts");
  AxElement root;
  check(wait_for([&] { return (root = ax.application(app.pid)) != nullptr; }, 30s), "Chromium's application is found");
  // A renderer starved of CPU answers late; a patient deadline keeps one slow answer from
  // marking Chromium unresponsive for the rest of the scene.
  if (root) ax.set_messaging_timeout(root, kPatientDeadline);
  if (!focus_window_of_class("chromium")) std::printf("note: xdotool could not focus Chromium's window\n");
  AxElement area;
  check(wait_for(
            [&] {
              area = root ? read<AxElement>(ax, root, "AXFocusedUIElement").value_or(nullptr) : nullptr;
              return area && role_of(ax, area) == "AXTextArea";
            },
            30s),
        "the focused element in Chromium is the textarea");
  if (area) {
    check(read<std::string>(ax, area, "AXValue") == std::string("hello kivo\nsecond line"), "the textarea's text");
    check(read<std::string>(ax, area, "AXPlaceholderValue") == std::string("Ask anything"), "the textarea's placeholder");
    auto p = read<LogicalPoint>(ax, area, "AXPosition");
    auto z = read<LogicalSize>(ax, area, "AXSize");
    check(p && z && z->width >= 480 && z->width <= 520 && z->height >= 100 && z->height <= 140,
          "the textarea's frame is its CSS size in logical points");
    if (p && z) {
      const LogicalPoint centre{p->x + z->width / 2, p->y + z->height / 2};
      check(wait_for(
                [&] {
                  auto hit = ax.element_at(root, centre);
                  return hit.error == AxError::Ok && ax.same_element(std::get<AxElement>(hit.value), area);
                },
                kPatience),
            "the element at the textarea's centre is the textarea");
    }
    editing_scene(ax, area, "hello kivo\nsecond line", "textarea");
    if (auto window = read<AxElement>(ax, root, "AXFocusedWindow"))
      window_matches_x_geometry(ax, *window, "kivo", scale, "Chromium's window");
    check(wait_for([&] { return read<std::string>(ax, area, "AXDOMIdentifier") == std::string("prompt"); }, kPatience),
          "the textarea's DOM id");
    check(wait_for(
              [&] {
                return kivo::window_perch::class_list_contains(ax.copy_attribute(area, "AXDOMClassList").value,
                                                               "composer");
              },
              kPatience),
          "the textarea's class list");
    ProbeScene scene(ax, app.pid, "Chromium", 78);
    std::set<std::int32_t> pids;
    kivo::window_perch::DetectionRequest request;
    request.found_composer_pids = &pids;
    // Detection keeps to its time budget; on a busy machine one run can spend it before the page
    // answers, so it tries again until the page has answered.
    int tries = 0;
    const bool found = wait_for(
        [&] {
          ++tries;
          return kivo::window_perch::detect_best_perch_target(*scene.reader, scene.state, scene.foreground, request)
              .target.has_value();
        },
        kPatience);
    if (found && tries > 1) std::printf("note: detection in Chromium needed %d tries\n", tries);
    check(found, "detection finds the textarea in Chromium");
  }
  kill(app.pid, SIGTERM);
  waitpid(app.pid, nullptr, 0);
  app.pid = -1;
  std::string remove = std::string("rm -rf '") + dir + "'";
  (void)std::system(remove.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <test application>\n", argv[0]);
    return 2;
  }
  AtspiAccessibility ax;
  // The desktop takes its scale from GDK, which follows GDK_SCALE on X11.
  const double scale = std::getenv("GDK_SCALE") ? std::atof(std::getenv("GDK_SCALE")) : 1.0;
  ax.set_display_scale(scale);
  if (scale != 1.0) std::printf("display scale %.2f\n", scale);
  // Asking at start-up changes no desktop setting; only the user's request turns the bus on.
  const bool was_on = ax.is_trusted();
  if (!was_on) {
    check(!ax.is_trusted_with_prompt(), "asking at start-up leaves the accessibility bus off");
    check(!ax.is_trusted(), "the accessibility bus is still off after the start-up question");
  }
  const kivo::platform::AccessRequest asked = ax.request_access();
  if (asked.outcome == kivo::platform::AccessRequest::Outcome::Unavailable) {
    std::printf("SKIP: no accessibility bus could be enabled in this session (%s)\n", asked.reason.c_str());
    return 77;
  }
  check(asked.outcome == (was_on ? kivo::platform::AccessRequest::Outcome::AlreadyOn
                                   : kivo::platform::AccessRequest::Outcome::TurnedOn),
        "the request says it turned the bus on");
  check(ax.is_trusted(), "trusted once the accessibility bus is enabled");

  App app;
  if (!start_app(argv[1], app)) {
    check(false, "the test application starts");
    return 1;
  }
  AxElement root;
  check(wait_for([&] { return (root = ax.application(app.pid)) != nullptr; }, 10s), "the application is found by pid");
  if (!root) return 1;
  // Every element's deadline: a starved application answers late, and one missed deadline would
  // mark it unresponsive for the reads after it.
  AxElement sys = ax.system_wide();
  ax.set_messaging_timeout(sys, kPatientDeadline);
  check(ax.pid_of(root) == app.pid, "the application element's pid");
  check(wait_for([&] { return role_of(ax, root) == "AXApplication"; }, kPatience), "the application's role");

  // Focus, role, frame and text of the text view.
  AxElement focused;
  check(wait_for(
            [&] {
              auto r = ax.copy_attribute(root, "AXFocusedUIElement");
              focused = r.error == AxError::Ok ? std::get<AxElement>(r.value) : nullptr;
              return focused && role_of(ax, focused) == "AXTextArea";
            },
            10s),
        "the focused element is the text view, a text area");
  if (!focused) return 1;
  auto front = ax.copy_attribute(sys, "AXFocusedApplication");
  check(front.error == AxError::Ok && ax.same_element(std::get<AxElement>(front.value), root),
        "the system-wide focused application is the test application");
  auto sys_focus = ax.copy_attribute(sys, "AXFocusedUIElement");
  check(sys_focus.error == AxError::Ok && ax.same_element(std::get<AxElement>(sys_focus.value), focused),
        "the system-wide focused element is the text view");
  check(read<bool>(ax, focused, "AXFocused") == true, "the text view reports focus");
  check(read<bool>(ax, focused, "AXEditable") == true, "the text view is editable");
  check(read<std::string>(ax, focused, "AXValue") == std::string("hello kivo\nsecond line"), "the text view's text");
  auto range = read<AxRange>(ax, focused, "AXSelectedTextRange");
  check(range && range->length == 0 && range->location >= 0, "the caret as an empty selected range");
  auto position = read<LogicalPoint>(ax, focused, "AXPosition");
  auto size = read<LogicalSize>(ax, focused, "AXSize");
  check(position && size && position->x >= 100 && position->y >= 120 && size->width >= 500 && size->height >= 150,
        "the text view's frame in screen coordinates");
  check(ax.copy_attribute(focused, "AXMarkedTextRange").error == AxError::AttributeUnsupported,
        "no composition range is invented");
  check(ax.copy_attribute(focused, "AXNoSuchThing").error == AxError::AttributeUnsupported, "unknown attributes");
  check(ax.is_settable(focused, "AXValue"), "the text view's value is settable");

  editing_scene(ax, focused, "hello kivo\nsecond line", "text view");

  auto parent = ax.copy_attribute(focused, "AXParent");
  check(parent.error == AxError::Ok && role_of(ax, std::get<AxElement>(parent.value)) != "-", "the parent is readable");
  auto window = ax.copy_attribute(root, "AXFocusedWindow");
  check(window.error == AxError::Ok && role_of(ax, std::get<AxElement>(window.value)) == "AXWindow",
        "the focused window is a window");
  if (window.error == AxError::Ok) {
    window_matches_x_geometry(ax, std::get<AxElement>(window.value), "Kivo accessibility test", scale, "the window");
  }
  auto windows = ax.copy_attribute(root, "AXWindows");
  check(windows.error == AxError::Ok && std::get<std::vector<AxElement>>(windows.value).size() == 1, "one window");

  if (position && size) {
    LogicalPoint inside{position->x + size->width / 2, position->y + size->height / 2};
    auto hit = ax.element_at(root, inside);
    check(hit.error == AxError::Ok && ax.same_element(std::get<AxElement>(hit.value), focused),
          "the element at the text view's centre is the text view");
    auto sys_hit = ax.element_at(sys, inside);
    check(sys_hit.error == AxError::Ok && ax.same_element(std::get<AxElement>(sys_hit.value), focused),
          "the system-wide hit test answers for the application");
    check(ax.element_at(root, LogicalPoint{5000, 5000}).error != AxError::Ok, "nothing outside every window");
  }

  // Detection over the real backend; the window list is described by hand (no window manager).
  ProbeScene scene(ax, app.pid, "atspi_test_app", 77);
  auto& reader = *scene.reader;
  auto& state = scene.state;
  auto& foreground = scene.foreground;
  auto editable = kivo::window_perch::probe_focused_editable(reader, foreground);
  check(editable.editable && !editable.secure && editable.text == std::string("hello kivo\nsecond line"),
        "the focused-editable probe reads the text view");
  kivo::window_perch::DetectionRequest request;
  auto outcome = kivo::window_perch::detect_best_perch_target(reader, state, foreground, request);
  check(outcome.target && outcome.target->box && position && outcome.target->box->left <= position->x + 1 &&
            outcome.target->box->right - outcome.target->box->left >= 400,
        "detection finds the text view");

  // The observer wakes on a focus change; the password entry is then refused.
  std::atomic<int> focus_changes{0};
  auto observer = ax.create_observer(app.pid, [&](AxNotification n, const AxElement&) {
    if (n == AxNotification::FocusedElementChanged) ++focus_changes;
  });
  check(observer.has_value(), "an observer is made for the application");
  if (observer) check(ax.add_notification(*observer, root, AxNotification::FocusedElementChanged), "notification added");
  // Made, the observer is ready: the registration and the match rule have been handled, so one
  // change at once is enough however busy the machine (a lost event waits out the whole patience).
  kill(app.pid, SIGUSR1);
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (focus_changes == 0 && std::chrono::steady_clock::now() < until) ax.run_loop_slice(45ms);
  check(focus_changes > 0, "the observer wakes on the focus change");
  // A moved window wakes it too (as a move, or as a resize where only that is asked for).
  std::atomic<int> moves{0};
  auto mover = ax.create_observer(app.pid, [&](AxNotification n, const AxElement&) {
    if (n == AxNotification::Resized) ++moves;
  });
  if (mover) ax.add_notification(*mover, root, AxNotification::Resized);
  (void)std::system("xdotool search --name '^Kivo accessibility test$' windowmove 140 150 >/dev/null 2>&1");
  until = std::chrono::steady_clock::now() + kPatience;
  while (moves == 0 && std::chrono::steady_clock::now() < until) ax.run_loop_slice(45ms);
  check(mover && moves > 0, "the observer wakes when the window moves");
  if (mover) ax.remove_observer(*mover);
  if (observer) ax.remove_observer(*observer);

  AxElement secret;
  check(wait_for(
            [&] {
              auto r = ax.copy_attribute(root, "AXFocusedUIElement");
              secret = r.error == AxError::Ok ? std::get<AxElement>(r.value) : nullptr;
              return secret && read<std::string>(ax, secret, "AXSubrole") == std::string("AXSecureTextField");
            },
            5s),
        "the password entry is a secure text field");
  check(secret && ax.copy_attribute(secret, "AXValue").error != AxError::Ok, "the password's text is never read");
  check(kivo::window_perch::focused_secure_field(reader, app.pid), "the secure-field probe sees the password entry");
  auto refused = kivo::window_perch::probe_focused_editable(reader, foreground);
  check(refused.secure && !refused.text, "the focused-editable probe refuses the password entry");

  reconnect_scene(app.pid);

  // A stopped application costs one deadline, not a hang.
  check(kivo::testing::stop_process(app.pid), "the application is stopped");
  ax.set_messaging_timeout(root, 100ms);
  auto start = std::chrono::steady_clock::now();
  auto first = ax.copy_attribute(root, "AXFocusedUIElement");
  auto first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  check(first.error == AxError::Timeout && first_ms < 600ms, "the first request to a stopped application times out");
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) (void)ax.copy_attribute(focused, "AXRole");
  auto later = std::chrono::steady_clock::now() - start;
  check(later < 100ms, "later requests to it answer at once");
  auto stopped_outcome = kivo::window_perch::detect_best_perch_target(reader, state, foreground, request);
  check(!stopped_outcome.target, "detection in a stopped application finds nothing");
  kill(app.pid, SIGCONT);
  // The pause after a time-out is short while the application has not kept timing out.
  check(wait_for([&] { return read<std::string>(ax, focused, "AXRole").has_value(); }, 2s),
        "a resumed application answers again after a short pause");

  kill(app.pid, SIGTERM);
  chromium_scene(ax, scale);

  std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "PASSED", failures);
  return failures ? 1 : 0;
}
