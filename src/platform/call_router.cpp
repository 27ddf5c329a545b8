/*
 * Decides what becomes of one page call and answers it through its reply. route asks the gate
 * first, then splits on the name: "plugin:" commands go to handle_builtin and never reach the
 * installed handler, the others go to the handler alone. Both return false for a command they
 * don't know, and route then rejects it, so a branch that returns false must leave the reply
 * untouched. Results from the bridge and the windows pass through answer, which turns them into a
 * resolve or a reject.
 */
#include "platform/call_router.hpp"

#include <atomic>

namespace kivo::platform {
namespace {

json::Value position_json(PhysicalPosition p) { return json::Value::object({{"x", p.x}, {"y", p.y}}); }
json::Value size_json(PhysicalSize s) { return json::Value::object({{"width", s.width}, {"height", s.height}}); }

json::Value monitor_json(const Monitor& m) {
  return json::Value::object({{"name", m.name},
                              {"position", position_json(m.position)},
                              {"size", size_json(m.size)},
                              {"workArea", json::Value::object({{"position", position_json(m.work_area_position)},
                                                                {"size", size_json(m.work_area_size)}})},
                              {"scaleFactor", m.scale_factor}});
}

// to_json runs only on success; an error reaches the page with its text unchanged.
template <class T, class Fn>
void answer(const ReplyPtr& reply, const support::Result<T>& r, Fn&& to_json) {
  if (r.ok())
    reply->resolve(to_json(r.value()));
  else
    reply->reject(r.error());
}

// A missing key and a value that is no string both come out as empty text, so callers can't tell
// the two from an empty argument.
std::string string_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// Shared by every router in the process; the first id handed out is 1.
std::atomic<std::int64_t> g_listener_ids{1};

}  // namespace

std::optional<std::string> default_gate(const PageCall& call) {
  if (call.origin != CallOrigin::OwnPage) return "Command " + call.command + " not allowed by ACL";
  return std::nullopt;
}

void CallRouter::route(const PageCall& call, const ReplyPtr& reply) {
  // An installed gate replaces default_gate altogether, so it has to check the call's origin
  // itself.
  auto rejection = gate_ ? gate_(call) : default_gate(call);
  if (rejection) {
    reply->reject(*rejection);
    return;
  }
  if (call.command.rfind("plugin:", 0) == 0) {
    if (!handle_builtin(call, reply)) reply->reject(command_not_found(call.command));
    return;
  }
  // Calling an empty std::function would throw, so having no handler counts as an unknown command.
  if (!handler_ || !handler_(call, reply)) reply->reject(command_not_found(call.command));
}

bool CallRouter::handle_builtin(const PageCall& call, const ReplyPtr& reply) {
  const std::string& c = call.command;
  const json::Value& args = call.args;

  if (c == "plugin:event|emit" || c == "plugin:event|emit_to") {
    const json::Value* payload = args.find("payload");
    json::Value p = payload ? *payload : json::Value();
    std::string event = string_arg(args, "event");
    auto r = c == "plugin:event|emit" ? bridge_.emit(event, p) : bridge_.emit_to(string_arg(args, "target"), event, p);
    answer(reply, r, [](support::Done) { return json::Value(); });
    return true;
  }
  if (c == "plugin:event|listen") {
    reply->resolve(json::Value(static_cast<long long>(g_listener_ids.fetch_add(1))));
    return true;
  }
  if (c == "plugin:event|unlisten") {
    reply->resolve(json::Value());
    return true;
  }
  if (c == "plugin:app|version") return reply->resolve(info_.version), true;
  if (c == "plugin:app|name") return reply->resolve(info_.name), true;
  if (c == "plugin:app|identifier") return reply->resolve(info_.identifier), true;

  const std::string prefix = "plugin:window|";
  if (c.rfind(prefix, 0) != 0) return false;
  // "plugin:window|show" leaves "show".
  const std::string op = c.substr(prefix.size());
  // The two monitor queries come before the window lookup because they need no window: a bad label
  // can't fail them.
  if (op == "available_monitors") {
    json::Value::Array list;
    for (const auto& m : windows_.monitors()) list.push_back(monitor_json(m));
    reply->resolve(json::Value(std::move(list)));
    return true;
  }
  if (op == "primary_monitor") {
    auto m = windows_.primary_monitor();
    reply->resolve(m ? monitor_json(*m) : json::Value());
    return true;
  }
  std::string label = string_arg(args, "label");
  // Without a label the command acts on the window the call came from.
  if (label.empty()) label = call.window;
  Window* w = windows_.window(label);
  if (!w) {
    reply->reject("window not found");
    // True although it failed: the reply is already used, and false would make route reject it a
    // second time.
    return true;
  }
  auto done = [](support::Done) { return json::Value(); };
  auto boolean = [](bool b) { return json::Value(b); };
  // An unknown operation falls to the last else with the reply unused, so route can answer "not
  // found". It gets that far only if the window exists.
  if (op == "outer_position" || op == "inner_position") answer(reply, w->outer_position(), position_json);
  else if (op == "outer_size" || op == "inner_size") answer(reply, w->outer_size(), size_json);
  else if (op == "scale_factor") answer(reply, w->scale_factor(), [](double d) { return json::Value(d); });
  else if (op == "is_visible") answer(reply, w->is_visible(), boolean);
  else if (op == "is_focused") answer(reply, w->is_focused(), boolean);
  else if (op == "is_minimized") answer(reply, w->is_minimized(), boolean);
  else if (op == "current_monitor") answer(reply, w->current_monitor(), monitor_json);
  else if (op == "show") answer(reply, w->show(), done);
  else if (op == "hide") answer(reply, w->hide(), done);
  else if (op == "set_focus") answer(reply, w->set_focus(), done);
  else if (op == "unminimize") answer(reply, w->unminimize(), done);
  else if (op == "start_dragging") answer(reply, w->start_dragging(), done);
  else if (op == "start_resize_dragging") answer(reply, w->start_resize_dragging(), done);
  else return false;
  return true;
}

}  // namespace kivo::platform
