/*
 * Registers the named operations through which a JSON request drives and inspects the simulated
 * desktop. Each handler here takes its required fields first and returns an error before it
 * touches the desktop, so a malformed request changes nothing. Changes then go straight to the
 * matching part of SimDesktop, such as its input, workspace, windows or clock, and are answered
 * with null, or for the pasteboard with a change count. The "audio" and "state" operations report
 * what the program did, so a test can alternate between driving and checking.
 */
#include "platform/sim/headless_sim_ops.hpp"

#include "platform/sim/audio_sink.hpp"
#include "support/json_codec.hpp"

namespace kivo::platform::sim {
namespace {

using support::fail;
using OpResult = support::Result<json::Value>;

// Reads a typed field of the request; the error names it.
template <class T>
support::Result<T> field(const json::Value& req, std::string_view key) {
  const json::Value* v = req.find(key);
  // An absent field and one of the wrong type give different messages: without "x" the error is
  // "missing field `x`", while an undecodable "x" gives "field `x`: " followed by the decoder's
  // own message.
  if (!v) return fail("missing field `" + std::string(key) + "`");
  auto r = json::decode<T>(*v);
  if (!r.ok()) return fail("field `" + std::string(key) + "`: " + r.error().message);
  return std::move(r.value());
}

// Declares `var` in the enclosing scope, or returns the error from the enclosing function, which
// must therefore return a Result. It expands to several statements, so it cannot be the body of an
// unbraced if, and it also leaves a moved-from `var_r` in the scope.
#define KIVO_TAKE(var, type, req, key)   \
  auto var##_r = field<type>(req, key); \
  if (!var##_r.ok()) return fail(var##_r.error()); \
  type var = std::move(var##_r.value())

// The keys are the names that readers of the "state" reply look up, so renaming one changes the
// reply format.
json::Value window_json(const SimWindowState& s) {
  return json::Value::object({{"label", s.spec.label},
                              {"x", s.position.x},
                              {"y", s.position.y},
                              {"width", s.size.width},
                              {"height", s.size.height},
                              {"visible", s.visible},
                              {"focused", s.focused},
                              {"ignoreCursorEvents", s.ignore_cursor}});
}

void add_audio_sim_op(HeadlessHost& host, SimDesktop& d) {
  // With any other audio output there are no recorded plays to report, so "audio" is not
  // registered at all. The handler captures the shared pointer by value, which keeps the recorder
  // alive as long as the handler exists.
  auto recorder = std::dynamic_pointer_cast<SimAudioOutput>(d.audio);
  if (!recorder) return;
  // The plays the audio thread made, newest last: what a test needs to hear a cue or a preview.
  host.add_sim_op("audio", [recorder](const json::Value&) -> OpResult {
    // Taken once, so that the count and the list in the reply describe the same moment even if
    // more plays are recorded meanwhile.
    const std::vector<RecordedPlay> plays = recorder->plays();
    constexpr std::size_t kRecent = 256;
    json::Value recent = json::Value::array();
    // Starts at the last 256 plays: with 300 recorded it begins at index 44. The comparison comes
    // first because the subtraction is unsigned and would wrap with fewer than 256. The "plays"
    // count in the reply still covers them all.
    for (std::size_t i = plays.size() > kRecent ? plays.size() - kRecent : 0; i < plays.size(); ++i) {
      recent.push_back(json::Value::object({{"time", plays[i].time},
                                            {"player", static_cast<std::uint64_t>(plays[i].player)},
                                            {"volume", static_cast<double>(plays[i].volume)},
                                            {"rate", static_cast<double>(plays[i].rate)}}));
    }
    return json::Value::object({{"players", static_cast<std::uint64_t>(recorder->player_count())},
                                {"plays", static_cast<std::uint64_t>(plays.size())},
                                {"recent", std::move(recent)}});
  });
}

}  // namespace

// The handlers hold `d` by reference, so the desktop must outlive the host's use of these
// operations.
void add_desktop_sim_ops(HeadlessHost& host, SimDesktop& d) {
  add_audio_sim_op(host, d);
  add_accessibility_sim_ops(host, d);
  host.add_sim_op("pointer", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(x, double, req, "x");
    KIVO_TAKE(y, double, req, "y");
    d.input.set_pointer({x, y});
    return json::Value();
  });
  host.add_sim_op("button", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(button, int, req, "button");
    KIVO_TAKE(down, bool, req, "down");
    // Optional: a missing or undecodable "synthetic" counts as false instead of failing the
    // request.
    auto synthetic = field<bool>(req, "synthetic");
    d.input.set_button(button, down, synthetic.ok() && synthetic.value());
    return json::Value();
  });
  host.add_sim_op("counters", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(type, std::uint32_t, req, "type");
    KIVO_TAKE(hardware, std::uint32_t, req, "hardware");
    d.input.set_count(CounterSource::HardwareState, type, hardware);
    auto session = field<std::uint32_t>(req, "session");
    // Without "session" the combined count follows the hardware one: hardware 5 alone sets both to
    // 5, while hardware 5 with session 7 sets them to 5 and 7.
    d.input.set_count(CounterSource::CombinedSession, type, session.ok() ? session.value() : hardware);
    return json::Value();
  });
  host.add_sim_op("keys", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(count, std::uint32_t, req, "count");
    auto synthetic = field<bool>(req, "synthetic");
    if (synthetic.ok() && synthetic.value())
      d.input.add_session_events(kKeyDown, count);
    else
      d.input.add_events(kKeyDown, count);
    return json::Value();
  });
  host.add_sim_op("modifiers", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(flags, std::uint64_t, req, "flags");
    d.input.set_modifier_flags(flags);
    return json::Value();
  });
  host.add_sim_op("app", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(pid, int, req, "pid");
    KIVO_TAKE(name, std::string, req, "name");
    auto bundle = field<std::string>(req, "bundleId");
    // An application sent without "bundleId" is still added, with an empty bundle identifier.
    d.workspace.add_app(RunningApp{pid, name, bundle.ok() ? bundle.value() : std::string()});
    return json::Value();
  });
  host.add_sim_op("frontmost", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(pid, int, req, "pid");
    d.workspace.set_frontmost(pid);
    return json::Value();
  });
  host.add_sim_op("pasteboard", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(text, std::string, req, "text");
    d.pasteboard.external_copy(text);
    // Read after the copy, so a test can compare it with the count that the program sees later.
    return json::Value(static_cast<long long>(d.pasteboard.change_count()));
  });
  host.add_sim_op("trusted", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(value, bool, req, "value");
    // Sets trust directly, without a request from the program and without counting a prompt.
    d.accessibility.set_trusted(value);
    return json::Value();
  });
  // Access as a desktop-wide switch that a request may turn on (false: the desktop refuses).
  host.add_sim_op("desktop_switch", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(available, bool, req, "available");
    // This leaves trust as it is; the switch is consulted when the program next requests access.
    // The list of applications needing a restart is left at its default, so a list set earlier is
    // emptied.
    d.accessibility.set_desktop_switch(available);
    return json::Value();
  });
  host.add_sim_op("advance", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(ms, std::uint32_t, req, "ms");
    // A run on real time has no manual clock, and the request fails instead of waiting for the
    // time to pass.
    if (!d.manual_clock()) return fail("the clock of this run is real time and cannot be advanced");
    d.manual_clock()->advance(std::chrono::milliseconds(ms));
    return json::Value();
  });
  host.add_sim_op("move_window", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(label, std::string, req, "label");
    KIVO_TAKE(x, std::int32_t, req, "x");
    KIVO_TAKE(y, std::int32_t, req, "y");
    // Tested first so that an unknown label becomes an error reply; the result of the move itself
    // is not examined.
    if (!d.windows.state(label)) return fail("window not found");
    d.windows.user_move(label, {x, y});
    return json::Value();
  });
  host.add_sim_op("focus_window", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(label, std::string, req, "label");
    KIVO_TAKE(focused, bool, req, "focused");
    if (!d.windows.state(label)) return fail("window not found");
    d.windows.user_focus(label, focused);
    return json::Value();
  });
  host.add_sim_op("menu", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(id, std::string, req, "id");
    d.menus.choose(id);
    return json::Value();
  });
  host.add_sim_op("shortcut", [&d](const json::Value& req) -> OpResult {
    KIVO_TAKE(text, std::string, req, "accelerator");
    auto acc = parse_accelerator(text);
    // Text that does not parse and a valid accelerator that nobody registered are reported as
    // different errors.
    if (!acc.ok()) return fail(acc.error());
    if (!d.shortcuts.press(*acc)) return fail("shortcut not registered");
    return json::Value();
  });
  host.add_sim_op("state", [&d](const json::Value&) -> OpResult {
    json::Value::Array windows;
    // Windows are looked up by these labels and listed in this order. One that has no state is
    // left out, so the array may be empty, and a window with another label appears only once it is
    // added here.
    for (const char* label : {"pet", "optimizer"})
      if (auto s = d.windows.state(label)) windows.push_back(window_json(*s));
    json::Value::Array shortcuts;
    for (const auto& a : d.shortcuts.registered()) shortcuts.push_back(a.to_string());
    json::Value::Array calls;
    for (const auto& c : d.log.entries()) calls.push_back(c);
    // With nothing to read, the reply carries null for the pasteboard instead of a string.
    auto text = d.pasteboard.read_text();
    return json::Value::object({{"windows", json::Value(std::move(windows))},
                                {"pasteboard", text ? json::Value(*text) : json::Value()},
                                {"shortcuts", json::Value(std::move(shortcuts))},
                                {"accessory", d.windows.accessory()},
                                {"calls", json::Value(std::move(calls))}});
  });
}

#undef KIVO_TAKE

}  // namespace kivo::platform::sim
