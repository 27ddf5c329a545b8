// The Linux backend on its own, for the desktop test: two windows declared like the program's,
// small pages served from memory on the program's scheme, an "echo" command, a tray whose "quit"
// item ends the process, the Alt+Space shortcut and clipboard commands. Driven through the probe.
#include <cstdio>

#include "platform/linux/desktop_probe.hpp"
#include "platform/linux/linux_desktop.hpp"

namespace desk = kivo::platform::linux_desktop;
namespace platform = kivo::platform;
using kivo::json::Value;

namespace {

// Served for each of the HTML paths the scheme handler knows, so both windows show the same dot.
// The page and body backgrounds are transparent, leaving only the dot painted in a transparent
// window.
constexpr const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>harness</title>
<style>html,body{margin:0;background:transparent}#dot{width:120px;height:120px;margin:30px;border-radius:60px;background:#e8743b}</style>
<script type="module" src="/assets/page.js"></script></head><body><div id="dot"></div></body></html>)HTML";

// Sets a flag that a script run in the page can look up. It exists only if the module was fetched
// through the scheme and executed, and browsers refuse module scripts without a JavaScript MIME
// type.
constexpr const char* kModule = "window.__moduleLoaded = true;";

// `focusable` picks between two kinds of window: true gives a resizable one with a minimum size
// that asks for focus, false a fixed-size one without a minimum that does not. The label doubles
// as the title.
platform::WindowSpec spec(const char* label, const char* page, double w, double h, bool visible, bool focusable) {
  platform::WindowSpec s;
  s.label = label;
  s.page = page;
  s.title = label;
  s.size = {w, h};
  if (focusable) s.min_size = platform::LogicalSize{340, 280};
  s.resizable = focusable;
  s.visible = visible;
  s.focus = focusable;
  s.focusable = focusable;
  s.transparent = true;
  s.decorations = false;
  s.shadow = false;
  s.always_on_top = true;
  s.skip_taskbar = true;
  s.accept_first_mouse = true;
  return s;
}

// Flushes after each line because stdout is block-buffered when it is a pipe, and a reader waiting
// for the line would otherwise not see it yet.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto opened = desk::LinuxDesktop::open({args, {"KivoTovli", "2.1.7", "app.kivotovli.test"}, argv[0], nullptr});
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  // `d` refers into `opened`, and the handlers below capture it by reference, so `opened` has to
  // stay in scope until `run()` returns.
  desk::LinuxDesktop& d = *opened.value();
  d.bridge.install_scheme([](std::string_view path) -> std::optional<desk::SchemeAsset> {
    // Drops the query: "/pet.html?x=1" becomes "/pet.html". Without a '?', `find` gives npos and
    // the whole path stays.
    std::string p(path.substr(0, path.find('?')));
    if (p == "/assets/page.js") return desk::SchemeAsset{kModule, "text/javascript", "text/javascript"};
    if (p == "/pet.html" || p == "/optimizer.html" || p == "/index.html" || p == "/")
      return desk::SchemeAsset{kPage, "text/html", "text/html; charset=utf-8"};
    return std::nullopt;
  });
  // Returns true for each command it recognises, even when the reply comes later or is a
  // rejection, and false for an unknown name.
  d.bridge.set_command_handler([&d](const platform::PageCall& call, platform::ReplyPtr reply) {
    if (call.command == "echo") {
      reply->resolve(Value::object({{"window", call.window}, {"args", call.args}}));
      return true;
    }
    if (call.command == "late_echo") {  // answered later, from another thread
      // The task may run after this handler has returned, so it gets its own copy of the arguments
      // instead of a reference into `call`.
      auto args = std::make_shared<Value>(call.args);
      d.scheduler.spawn_task([reply, args] { reply->resolve(*args); });
      return true;
    }
    if (call.command == "write_clipboard") {
      const Value* text = call.args.find("text");
      // Read ahead of the write, so a caller can compare it with a later count from
      // "clipboard_state".
      auto before = d.pasteboard.change_count();
      // A missing or non-string "text" is written as an empty string.
      auto written = d.pasteboard.write_text(text && text->is_string() ? text->as_string() : "");
      reply->resolve(Value::object({{"ok", written == platform::PasteboardWrite::Ok}, {"before", before}}));
      return true;
    }
    if (call.command == "clipboard_state") {  // a read waits for the owner: never on the main thread
      d.scheduler.spawn_task([&d, reply] {
        auto text = d.pasteboard.read_text();
        reply->resolve(Value::object({{"text", text ? Value(*text) : Value()}, {"count", d.pasteboard.change_count()}}));
      });
      return true;
    }
    if (call.command == "register_shortcut") {
      const Value* text = call.args.find("accelerator");
      auto acc = platform::parse_accelerator(text && text->is_string() ? text->as_string() : "");
      // The comma expression rejects the reply and still returns true, since a bad accelerator is
      // a handled command.
      if (!acc.ok()) return reply->reject(acc.error()), true;
      auto r = d.shortcuts.register_shortcut(acc.value());
      if (r.ok())
        reply->resolve(Value(true));
      else
        reply->reject(r.error());
      return true;
    }
    return false;
  });
  d.shortcuts.set_handler([](const platform::Accelerator& acc, platform::ShortcutState state) {
    say("KIVO_SHORTCUT " + acc.to_string() + (state == platform::ShortcutState::Pressed ? " pressed" : " released"));
  });
  // The id is printed and flushed before "quit" ends the process, so its line still gets out.
  d.menus.set_menu_event_handler([&d](const std::string& id) {
    say("KIVO_MENU " + id);
    if (id == "quit") d.process.exit(0);
  });
  d.windows.set_activation_policy_accessory();
  auto created = d.windows.create_windows({spec("pet", "/pet.html", 180, 220, true, false),
                                           spec("optimizer", "/optimizer.html", 412, 480, false, true)});
  if (!created.ok()) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 1;
  }
  // These labels must match the ones passed to `create_windows`, because the looked-up pointer is
  // used directly.
  for (auto* label : {"pet", "optimizer"}) {
    auto* w = d.windows.window(label);
    (void)w->set_visible_on_all_workspaces(true);
    (void)w->set_collection_behavior(platform::kCollectionCanJoinAllSpaces | platform::kCollectionStationary |
                                     platform::kCollectionFullScreenAuxiliary);
    (void)w->set_level(std::string(label) == "pet" ? platform::kPetWindowLevel : platform::kPanelWindowLevel);
  }
  // Places the pet near the bottom right corner of the work area. For one of 1920x1080 at 0,0 that
  // is 1704,808, which leaves the 180x220 window 36 from the right edge and 52 from the bottom.
  // Without a primary monitor the position is left alone.
  if (auto m = d.windows.primary_monitor()) {
    (void)d.windows.window("pet")->set_position({static_cast<double>(m->work_area_position.x + m->work_area_size.width) - 216,
                                                 static_cast<double>(m->work_area_position.y + m->work_area_size.height) - 272});
  }
  std::string rgba;
  // Appends one opaque pixel of four bytes in the page dot's colour, 1024 times, giving the 4096
  // bytes a 32x32 image needs.
  for (int i = 0; i < 32 * 32; ++i) rgba += std::string("\xe8\x74\x3b\xff", 4);
  auto tray = d.menus.create_tray({32, 32, rgba}, "Kivo",
                                  {platform::MenuItem::item("toggle", "Toggle"), platform::MenuItem::check("sound", "Sound", true),
                                   platform::MenuItem::submenu("more", "More", {platform::MenuItem::item("deep", "Deep")}),
                                   platform::MenuItem::separator(), platform::MenuItem::item("quit", "Quit")},
                                  true);
  // A missing tray is only reported and the run goes on, whereas failing to create the windows
  // ends it.
  if (!tray.ok()) std::fprintf(stderr, "tray: %s\n", tray.error().c_str());
  // Started after the handlers, windows and tray are set up, and announced only afterwards, so
  // whoever waits for the announcement finds them in place.
  desk::start_desktop_probe(d);
  desk::announce_probe_ready();
  return d.run();
}
