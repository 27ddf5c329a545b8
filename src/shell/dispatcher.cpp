/*
 * Finds a page's command by name, runs its body and passes the outcome to the reply. dispatch()
 * chooses where the body runs, and run_body() turns its result, or a standard exception, into a
 * resolve or a reject. Argument errors travel as exceptions from Args to run_body(), so bodies
 * need no checks of their own.
 */
#include "shell/dispatcher.hpp"

namespace kivo::lib {
namespace {

void run_body(const CommandBody& body, AppHandle& app, const platform::PageCall& call, const platform::ReplyPtr& reply) {
  CommandResult result = [&]() -> CommandResult {
    try {
      // Args refers to the call's name and values without copying them, so the call must outlive
      // the body.
      Args args(call.command, call.args);
      return body(app, args);
    } catch (const ArgError& e) {
      return support::fail(e.text);
    } catch (const std::exception& e) {
      // A failing body rejects its call; any lock it held is now poisoned.
      return support::fail(e.what());
    }
  }();
  if (result.ok())
    reply->resolve(std::move(result.value()));
  else
    reply->reject(std::move(result.error()));
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// ArgError does not derive from std::exception, hence its separate catch in run_body().
void Args::fail(std::string_view key, const std::string& reason) const {
  throw ArgError{invalid_args_text(key, command_, reason)};
}

void CommandTable::add(std::string name, Runs runs, CommandBody body) {
  commands_[std::move(name)] = Entry{runs, std::move(body)};
}

bool CommandTable::dispatch(AppHandle& app, const platform::PageCall& call, const platform::ReplyPtr& reply) const {
  auto it = commands_.find(call.command);
  if (it == commands_.end()) return false;
  const Entry& entry = it->second;
  if (entry.runs == Runs::Main) {
    run_body(entry.body, app, call, reply);
  } else {
    // The task owns copies: the call and the table entry may be gone before it runs.
    auto job = [body = entry.body, app_copy = app, call_copy = call, reply]() mutable {
      // The copied handle shares the same application state through its shared_ptr.
      run_body(body, app_copy, call_copy, reply);
    };
    if (entry.runs == Runs::Blocking)
      app.platform().scheduler.spawn_blocking(std::move(job));
    else
      app.platform().scheduler.spawn_task(std::move(job));
  }
  // True means the name was known; a task may answer later, and its body may still fail.
  return true;
}

}  // namespace kivo::lib
