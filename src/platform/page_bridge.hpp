#pragma once
// The bridge between the pages and the native side: calls from pages (answered with a JSON value
// or rejected with a text) and events to pages.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::platform {

// Where a call came from. Only the program's own pages (the application's scheme on the desktop,
// the token-bearing loopback host in headless) may reach the dispatcher.
enum class CallOrigin { OwnPage, Foreign };

// The answer side of one call; exactly one of resolve/reject is called, possibly from another
// thread and later (task commands).
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(json::Value value) = 0;
  virtual void reject(std::string error) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

struct PageCall {
  std::string window;   // label of the calling window
  std::string command;
  json::Value args;     // the JSON object of arguments
  CallOrigin origin = CallOrigin::OwnPage;
};

// Returns false when the command is not one it knows (the bridge then rejects with
// "Command {} not found").
using CommandHandler = std::function<bool(const PageCall&, ReplyPtr)>;

class PageBridge {
 public:
  virtual ~PageBridge() = default;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // To every page; fails for an invalid name.
  virtual support::Status<> emit(std::string_view event, const json::Value& payload) = 0;
  // To the pages of one window.
  virtual support::Status<> emit_to(std::string_view window, std::string_view event, const json::Value& payload) = 0;
};

// Event names: non-empty, letters, digits, '-', '/', ':' and '_' only.
bool is_valid_event_name(std::string_view name);

// "Command {} not found"
std::string command_not_found(std::string_view command);

}  // namespace kivo::platform
