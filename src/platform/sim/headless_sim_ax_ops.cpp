// Operations of POST /__kivo/sim that build other applications' Accessibility trees and the
// on-screen window list (documented in docs/headless.md).
#include <cmath>

#include "platform/sim/headless_sim_ops.hpp"
#include "support/json_codec.hpp"

namespace kivo::platform::sim {
namespace {

using support::fail;
using OpResult = support::Result<json::Value>;

// Trees come from a page or a script: bounded so that one request cannot exhaust the host.
constexpr std::size_t kMaxNodes = 20000;
// Also bounds the recursion of `build`, and so the stack it takes. Windows are at depth 1, so a
// chain of 64 nodes passes and a 65th level is refused.
constexpr int kMaxDepth = 64;

support::Result<double> number(const json::Value& v, std::string_view what) {
  if (!v.is_number() || !std::isfinite(v.as_double())) return fail(std::string(what) + " must be a finite number");
  return v.as_double();
}

support::Result<int> pid_field(const json::Value& req) {
  const json::Value* v = req.find("pid");
  if (!v || !v->is_int()) return fail("missing field `pid`");
  auto pid = v->as_i64();
  // The upper bound is the largest 32-bit int, so the cast below loses nothing.
  if (pid < 1 || pid > 0x7fffffff) return fail("field `pid`: must be a positive process id");
  return static_cast<int>(pid);
}

support::Result<Rect> frame_of(const json::Value& node) {
  const json::Value* f = node.find("frame");
  // A missing frame is allowed and gives the default rectangle; one that is present must be well
  // formed.
  if (!f) return Rect{};
  if (!f->is_array() || f->as_array().size() != 4) return fail("`frame` must be [x, y, width, height]");
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto n = number(f->as_array()[i], "`frame` entries");
    if (!n.ok()) return fail(n.error());
    v[i] = n.value();
  }
  return Rect{v[0], v[1], v[2], v[3]};
}

support::Result<AxRange> range_of(const json::Value& v, std::string_view key) {
  if (!v.is_array() || v.as_array().size() != 2 || !v.as_array()[0].is_int() || !v.as_array()[1].is_int())
    return fail("`" + std::string(key) + "` must be [location, length]");
  return AxRange{v.as_array()[0].as_i64(), v.as_array()[1].as_i64()};
}

// What one `ax_tree` request gathers while `build` recurses. The count runs across all its
// windows, so the node limit holds for the request and not for each window.
struct TreeBuild {
  SimAccessibility& ax;
  std::size_t nodes = 0;
  SimAxNodePtr focused;
};

// The members a node may carry, each mapped to its attribute.
support::Status<> apply_attributes(const json::Value& desc, SimAxNode& node) {
  static const std::pair<const char*, const char*> kTexts[] = {
      {"subrole", "AXSubrole"},         {"value", "AXValue"},           {"title", "AXTitle"},
      {"identifier", "AXDOMIdentifier"}, {"placeholder", "AXPlaceholderValue"}, {"roleDescription", "AXRoleDescription"}};
  // A member left out leaves its attribute unset, while one of the wrong type fails the node and
  // with it the whole tree.
  for (const auto& [key, attribute] : kTexts) {
    if (const json::Value* v = desc.find(key)) {
      if (!v->is_string()) return fail("`" + std::string(key) + "` must be a string");
      node.attributes[attribute] = v->as_string();
    }
  }
  if (const json::Value* v = desc.find("classes")) {
    // The JSON form decides the attribute's type: "a b" stays one string and is not split, while
    // ["a", "b"] becomes a list of two.
    if (v->is_string()) {
      node.attributes["AXDOMClassList"] = v->as_string();
    } else if (v->is_array()) {
      std::vector<std::string> list;
      for (const auto& c : v->as_array()) {
        if (!c.is_string()) return fail("`classes` entries must be strings");
        list.push_back(c.as_string());
      }
      node.attributes["AXDOMClassList"] = std::move(list);
    } else {
      return fail("`classes` must be a string or an array of strings");
    }
  }
  if (const json::Value* v = desc.find("editable")) {
    if (!v->is_bool()) return fail("`editable` must be a boolean");
    node.attributes["AXEditable"] = v->as_bool();
  }
  for (const auto& [key, attribute] : {std::pair{"selection", "AXSelectedTextRange"}, std::pair{"marked", "AXMarkedTextRange"}}) {
    if (const json::Value* v = desc.find(key)) {
      auto r = range_of(*v, key);
      if (!r.ok()) return fail(r.error());
      node.attributes[attribute] = r.value();
    }
  }
  if (const json::Value* v = desc.find("settable")) {
    if (!v->is_array()) return fail("`settable` must be an array of attribute names");
    for (const auto& a : v->as_array()) {
      if (!a.is_string()) return fail("`settable` entries must be strings");
      node.settable.push_back(a.as_string());
    }
  }
  return support::Done{};
}

// Adds the node for `desc` under `parent`, then its children, depth first. The node joins the tree
// before its attributes are checked, so a failure leaves a partial tree behind, which the caller
// has to remove.
support::Status<> build(TreeBuild& b, const SimAxNodePtr& parent, const json::Value& desc, int depth) {
  if (!desc.is_object()) return fail("a tree node must be an object");
  // Counted before the node is made: the 20000th passes and the next one ends the build.
  if (++b.nodes > kMaxNodes) return fail("the tree holds more than 20000 nodes");
  if (depth > kMaxDepth) return fail("the tree is deeper than 64 levels");
  const json::Value* role = desc.find("role");
  if (!role || !role->is_string()) return fail("every node needs a `role` string");
  auto frame = frame_of(desc);
  if (!frame.ok()) return fail(frame.error());
  auto node = b.ax.add_child(parent, role->as_string(), frame.value());
  if (auto applied = apply_attributes(desc, *node); !applied.ok()) return applied;
  if (const json::Value* f = desc.find("focused")) {
    if (!f->is_bool()) return fail("`focused` must be a boolean");
    node->attributes["AXFocused"] = f->as_bool();
    // When several nodes are marked, the last one visited becomes the focused node; a parent is
    // visited before its children.
    if (f->as_bool()) b.focused = node;
  }
  if (const json::Value* children = desc.find("children")) {
    if (!children->is_array()) return fail("`children` must be an array");
    for (const auto& c : children->as_array())
      if (auto built = build(b, node, c, depth + 1); !built.ok()) return built;
  }
  return support::Done{};
}

support::Result<ListedWindow> listed_window(const json::Value& w) {
  if (!w.is_object()) return fail("each window must be an object");
  ListedWindow out;
  auto pid = pid_field(w);
  if (!pid.ok()) return fail(pid.error());
  out.owner_pid = pid.value();
  // The name is optional, and one that is not a string is ignored rather than refused, unlike the
  // other members.
  if (const json::Value* name = w.find("name"); name && name->is_string()) out.owner_name = name->as_string();
  auto frame = frame_of(w);
  if (!frame.ok()) return fail(frame.error());
  out.bounds = frame.value();
  const json::Value* number_v = w.find("number");
  // The range is that of an unsigned 32-bit number, so the cast below keeps the value as given.
  if (!number_v || !number_v->is_int() || number_v->as_i64() < 0 || number_v->as_i64() > 0xffffffffLL)
    return fail("each window needs a `number` from 0 to 4294967295");
  out.number = static_cast<std::uint32_t>(number_v->as_i64());
  if (const json::Value* layer = w.find("layer")) {
    // The LL suffix matters: a plain 0x80000000 is an unsigned int where int has 32 bits, and its
    // negation would be a positive number, which would refuse ordinary layers such as 0.
    if (!layer->is_int() || layer->as_i64() < -0x80000000LL || layer->as_i64() > 0x7fffffff)
      return fail("`layer` must be a 32-bit integer");
    out.layer = static_cast<int>(layer->as_i64());
  }
  if (const json::Value* alpha = w.find("alpha")) {
    auto a = number(*alpha, "`alpha`");
    if (!a.ok()) return fail(a.error());
    out.alpha = a.value();
  }
  return out;
}

}  // namespace

// Registers the paste listener and the operations. Each of them holds a reference to `d`, so the
// desktop must outlive both the host's use of the operations and the keyboard's use of the
// listener.
void add_accessibility_sim_ops(HeadlessHost& host, SimDesktop& d) {
  // The frontmost application's focused field takes a paste as a text box does, asking for the
  // text from its first window.
  d.keyboard.set_chord_listener([&d](SyntheticKey key) {
    if (key != SyntheticKey::V) return;
    const auto pid = d.workspace.frontmost_pid();
    if (!pid) return;
    for (const auto& w : d.workspace.on_screen_windows()) {
      // Only the first window listed for the frontmost application is asked: the return below ends
      // the search even when the pasteboard gave no text for it.
      if (w.owner_pid != *pid) continue;
      if (auto text = d.pasteboard.take_text(w.number)) (void)d.accessibility.replace_focused_text(*pid, *text);
      return;
    }
  });
  host.add_sim_op("ax_tree", [&d](const json::Value& req) -> OpResult {
    auto pid = pid_field(req);
    if (!pid.ok()) return fail(pid.error());
    const json::Value* windows = req.find("windows");
    if (!windows || !windows->is_array()) return fail("missing field `windows` (an array of nodes)");
    // The new tree replaces the old one rather than adding to it. The checks above come first, so
    // a request without a valid `pid` or `windows` leaves the old tree alone, while one that fails
    // later has already lost it.
    d.accessibility.remove_app(pid.value());
    auto app = d.accessibility.app_node(pid.value());
    if (const json::Value* manual = req.find("needsManualAccessibility"); manual && manual->is_bool())
      app->needs_manual_accessibility = manual->as_bool();
    TreeBuild b{d.accessibility};
    for (const auto& w : windows->as_array()) {
      if (auto built = build(b, app, w, 1); !built.ok()) {
        // No half-built tree stays: if the third window is malformed, the first two go with it,
        // and the application is left without a tree.
        d.accessibility.remove_app(pid.value());
        return fail(built.error());
      }
    }
    // The first window in the request counts as the focused one, even when the focused node lies
    // in another.
    if (!app->children.empty()) app->attributes["AXFocusedWindow"] = AxElement(app->children.front());
    // With no node marked, `b.focused` is still empty here and is passed on that way.
    d.accessibility.set_focused(pid.value(), b.focused);
    // The answer counts the nodes described in the request, windows included; the application's
    // own node is not among them.
    return json::Value(static_cast<long long>(b.nodes));
  });
  host.add_sim_op("ax_latency", [&d](const json::Value& req) -> OpResult {
    const json::Value* ms = req.find("ms");
    if (!ms || !ms->is_int() || ms->as_i64() < 0 || ms->as_i64() > 600000) return fail("missing field `ms` (0 to 600000)");
    const std::chrono::milliseconds latency(ms->as_i64());
    // A `pid` that is present but malformed is an error, so a mistyped one does not change the
    // latency set without a pid.
    if (req.find("pid")) {
      auto pid = pid_field(req);
      if (!pid.ok()) return fail(pid.error());
      d.accessibility.set_app_latency(pid.value(), latency);
    } else {
      d.accessibility.set_latency(latency);
    }
    return json::Value();
  });
  host.add_sim_op("ax_frontmost", [&d](const json::Value& req) -> OpResult {
    auto pid = pid_field(req);
    if (!pid.ok()) return fail(pid.error());
    // Accessibility and the workspace are told separately, and both calls are needed to keep them
    // in step: the paste listener takes the frontmost pid from the workspace and then has
    // accessibility change that application's focused text.
    d.accessibility.set_frontmost_app(pid.value());
    d.workspace.set_frontmost(pid.value());
    return json::Value();
  });
  host.add_sim_op("ax_state", [&d](const json::Value&) -> OpResult {
    json::Value::Array writes;
    for (const auto& w : d.accessibility.writes()) writes.push_back(w);
    return json::Value::object({{"calls", static_cast<unsigned long long>(d.accessibility.calls())},
                                {"writes", json::Value(std::move(writes))},
                                {"observers", static_cast<unsigned long long>(d.accessibility.observers())}});
  });
  host.add_sim_op("window_list", [&d](const json::Value& req) -> OpResult {
    const json::Value* windows = req.find("windows");
    if (!windows || !windows->is_array()) return fail("missing field `windows` (front to back)");
    // Checked before any entry is parsed, so an oversized request costs no parsing of windows
    // here.
    if (windows->as_array().size() > 512) return fail("at most 512 windows");
    std::vector<ListedWindow> list;
    for (const auto& w : windows->as_array()) {
      auto parsed = listed_window(w);
      if (!parsed.ok()) return fail(parsed.error());
      list.push_back(std::move(parsed.value()));
    }
    // The list is handed over only once every entry has parsed, so one bad window leaves the
    // workspace's earlier list in place. An empty array is valid and sets an empty list.
    d.workspace.set_windows(std::move(list));
    return json::Value();
  });
}

}  // namespace kivo::platform::sim
