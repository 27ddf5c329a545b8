#pragma once
// Wires the agent bridge into the application: delivery to the pet (cue and event), the listeners
// that setup starts, and the demo command. Header-only so that the app shell, which links the
// companion library, compiles it without a library cycle.
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "shell/dispatcher.hpp"
#include "app_config/program_file.hpp"
#include "audio/audio_command.hpp"
#include "companion/agent_bridge/agent_address.hpp"
#include "companion/agent_bridge/agent_server.hpp"
#include "support/unicode.hpp"

namespace kivo::agent_bridge {

// The cue that greets a status, if any.
inline std::optional<audio_engine::ClipCue> cue_for_status(AgentStatusKind status) {
  switch (status) {
    case AgentStatusKind::Waiting: return audio_engine::ClipCue::PetPat;
    case AgentStatusKind::Done: return audio_engine::ClipCue::OptimizeDone;
    case AgentStatusKind::Error: return audio_engine::ClipCue::PanelOpen;
    case AgentStatusKind::Thinking:
    case AgentStatusKind::Idle: break;
  }
  return std::nullopt;
}

// Plays the cue and tells every page, but only while the companion and the bridge are both on;
// a poisoned lock counts as on. The two locks are taken one after the other, never together.
inline bool dispatch_agent_event(lib::AppHandle& app, const SanitizedAgentEvent& event) {
  auto& state = app.state();
  bool companion_on = true;
  {
    auto activity = state.activity.lock();
    if (!activity.poisoned()) companion_on = activity->companion_enabled();
  }
  bool bridge_on = true;
  {
    auto prefs = state.preferences.lock();
    if (!prefs.poisoned()) bridge_on = prefs->agentBridgeEnabled;
  }
  if (!companion_on || !bridge_on) return false;
  if (auto cue = cue_for_status(event.status)) state.audio_tx.send(audio_engine::Cue{*cue});
  (void)app.emit("kivo://agent-status", event.payload());
  return true;
}

// The program a hook line starts with --notify: the kivo-tovli of this run (never the desktop
// program it executes). Empty when the path cannot go into a page's text whole (not UTF-8).
inline const std::string& hook_program() {
  static const std::string path = [] {
    auto program = app_config::user_program_file();
    std::string text = program ? program->string() : std::string();
    return support::is_valid_utf8(text) ? text : std::string();
  }();
  return path;
}

// What the pages learn about the bridge: where the Unix listener listens ("socketPath", null when
// nowhere), whether another user holds the well-known path ("wellKnownSocketTaken"; the panel then
// tells the user where to point agents instead), and the program the hook snippet names
// ("hookProgram", null when unknown).
inline json::Value bridge_status_json(const UnixSocketStatus& status, unsigned short tcp_port,
                                      const std::string& program = hook_program()) {
  return json::Value::object({
      {"settled", status.settled},
      {"wellKnownPath", status.fixed_path},
      {"socketPath", status.serving.empty() ? json::Value() : json::Value(status.serving)},
      {"wellKnownSocketTaken", status.fixed_path_owner.has_value()},
      {"port", tcp_port == 0 ? json::Value() : json::Value(unsigned{tcp_port})},
      {"hookProgram", program.empty() ? json::Value() : json::Value(program)},
  });
}

// The process's bridge, once setup has started it; the pages ask it where agents can reach them.
inline std::atomic<BridgeListeners*>& running_listeners() {
  static std::atomic<BridgeListeners*> listeners{nullptr};
  return listeners;
}

// Starts "kivo-agent-tcp" and "kivo-agent-uds" for the life of the process. The listeners run
// whatever the preferences say; the preferences only decide delivery.
inline void spawn_loopback_listener(lib::AppHandle app, ListenerOptions options = {}) {
  std::vector<std::string> problems;
  const BridgeAddress address =
      bridge_address_from([&app](const char* name) { return app.platform().process.env(name); }, &problems);
  for (const auto& line : problems) std::fprintf(stderr, "kivo: %s\n", line.c_str());
  options.port = address.port;
  options.socket_path = address.socket_path;
  options.private_socket_path = address.private_socket_path;
  // Lives until the process ends, like the threads it owns.
  auto* listeners = new BridgeListeners();
  running_listeners() = listeners;
  const unsigned short port = options.port;
  listeners->start([app](const SanitizedAgentEvent& event) mutable { return dispatch_agent_event(app, event); },
                   std::move(options), [app, port](const UnixSocketStatus& status) mutable {
                     // Pages already open learn it now; pages opened later ask agent_bridge_status.
                     (void)app.emit("kivo://agent-bridge-status", bridge_status_json(status, port));
                   });
}

// `trigger_agent_status_demo`: missing status "done", missing agent "Claude Code"; given values,
// empty ones included, are used as they are. An unknown status answers false.
inline bool trigger_agent_status_demo(lib::AppHandle& app, std::optional<std::string> status,
                                      std::optional<std::string> agent) {
  IncomingAgentEvent incoming{status.value_or("done"), agent.value_or("Claude Code"), std::nullopt};
  auto validated = std::move(incoming).validate();
  if (!std::holds_alternative<SanitizedAgentEvent>(validated)) return false;
  return dispatch_agent_event(app, std::get<SanitizedAgentEvent>(validated));
}

}  // namespace kivo::agent_bridge

namespace kivo::lib {

inline void register_agent_bridge_commands(CommandTable& table) {
  table.main("agent_bridge_status", [](AppHandle&, const Args&) -> CommandResult {
    auto* listeners = agent_bridge::running_listeners().load();
    if (!listeners) return agent_bridge::bridge_status_json({}, 0);
    return agent_bridge::bridge_status_json(listeners->unix_status(), listeners->tcp_port());
  });
  table.main("trigger_agent_status_demo", [](AppHandle& app, const Args& args) -> CommandResult {
    auto status = args.optional<std::string>("status");
    auto agent = args.optional<std::string>("agent");
    return json::Value(agent_bridge::trigger_agent_status_demo(app, std::move(status), std::move(agent)));
  });
}

}  // namespace kivo::lib
