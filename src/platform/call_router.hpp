#pragma once
// The shell's handling of one page call, shared by both backends: the gate (only the program's own
// pages, built-in commands only as the grant allows), the built-in commands, then the program's
// dispatcher. Runs on the main thread.
#include <functional>
#include <optional>
#include <string>

#include "platform/page_bridge.hpp"
#include "platform/windows.hpp"

namespace kivo::platform {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

// nullopt lets the call through; otherwise the rejection text.
using CallGate = std::function<std::optional<std::string>(const PageCall&)>;

class CallRouter {
 public:
  CallRouter(WindowSystem& windows, PageBridge& bridge, AppInfo info) : windows_(windows), bridge_(bridge), info_(std::move(info)) {}

  void set_gate(CallGate gate) { gate_ = std::move(gate); }
  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

  void route(const PageCall& call, const ReplyPtr& reply);

 private:
  bool handle_builtin(const PageCall& call, const ReplyPtr& reply);

  WindowSystem& windows_;
  PageBridge& bridge_;
  AppInfo info_;
  CallGate gate_;
  CommandHandler handler_;
};

// Until a gate is installed only the program's own pages get through.
std::optional<std::string> default_gate(const PageCall& call);

}  // namespace kivo::platform
