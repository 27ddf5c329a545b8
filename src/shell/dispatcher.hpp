#pragma once
// The dispatcher of the pages' commands: one table, filled by each subsystem's registration
// function, matched by exact name. A main command decodes its arguments and runs on the calling
// (main) thread before answering; a task command runs as a task of the asynchronous runtime.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "platform/page_bridge.hpp"
#include "support/json_codec.hpp"

namespace kivo::lib {

// A command's arguments: the members of the JSON object sent by the page. Reading one that is
// missing or of the wrong type throws ArgError, which rejects the call before the body acts.
class Args {
 public:
  Args(std::string_view command, const json::Value& object) : command_(command), object_(object) {}

  template <class T>
  T required(std::string_view key) const {
    const json::Value* v = member(key);
    if (!v) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return decode<T>(key, *v);
  }

  // Absent and null both give nothing.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const json::Value* v = member(key);
    if (!v || v->is_null()) return std::nullopt;
    return decode<T>(key, *v);
  }

 private:
  const json::Value* member(std::string_view key) const { return object_.is_object() ? object_.find(key) : nullptr; }

  template <class T>
  T decode(std::string_view key, const json::Value& v) const {
    auto r = json::decode<T>(v);
    if (!r.ok()) fail(key, r.error().message);
    return std::move(r.value());
  }

  [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

  std::string_view command_;
  const json::Value& object_;
};

struct ArgError {
  std::string text;
};

// "invalid args `{}` for command `{}`: {}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

using CommandResult = support::Result<json::Value>;
using CommandBody = std::function<CommandResult(AppHandle&, const Args&)>;

class CommandTable {
 public:
  enum class Runs { Main, Task, Blocking };

  // Registers a command; a second registration of a name replaces the first.
  void add(std::string name, Runs runs, CommandBody body);
  void main(std::string name, CommandBody body) { add(std::move(name), Runs::Main, std::move(body)); }
  void task(std::string name, CommandBody body) { add(std::move(name), Runs::Task, std::move(body)); }
  // A task whose body blocks for long (network, files): runs on the blocking pool.
  void blocking(std::string name, CommandBody body) { add(std::move(name), Runs::Blocking, std::move(body)); }

  bool contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }
  std::size_t size() const { return commands_.size(); }

  // Answers and returns true for a known name; returns false without answering otherwise.
  bool dispatch(AppHandle& app, const platform::PageCall& call, const platform::ReplyPtr& reply) const;

 private:
  struct Entry {
    Runs runs;
    CommandBody body;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

// Results of common shapes.
inline CommandResult null_result() { return json::Value(); }

}  // namespace kivo::lib
