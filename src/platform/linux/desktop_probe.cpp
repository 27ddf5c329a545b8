/*
 * Runs text commands against the live desktop and reports the results. Bytes from standard input
 * gather in a buffer that lasts between callbacks; each complete line goes to handle, which peels
 * off the id and command word and acts on the rest. Most commands answer before handle returns,
 * but eval answers from a later WebKit callback and call answers through a reply callback, so
 * answers are to be matched by id and not by order. Everything hangs on one input watch, which
 * ends when the input closes or fails.
 */
#include "platform/linux/desktop_probe.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/linux/linux_desktop.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace kivo::platform::linux_desktop {
namespace {

struct Probe {
  LinuxDesktop* desktop;
  // Bytes after the last newline: a command cut in two by a read waits here for its remainder.
  std::string pending;
};

// The flush matters because standard output is buffered when it is a pipe, and a reader waiting
// for this answer would otherwise not see it.
void answer(const std::string& id, const json::Value& value) {
  std::string line = "KIVO_PROBE " + id + " " + json::write(value) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

json::Value failure(std::string error) { return json::Value::object({{"ok", false}, {"error", std::move(error)}}); }
json::Value success(json::Value value) { return json::Value::object({{"ok", true}, {"value", std::move(value)}}); }

// Cuts at the first space only, so later spaces stay in the second part: "call main {a b}" gives
// "call" and "main {a b}". Without a space the second part is empty.
std::pair<std::string, std::string> split(const std::string& s) {
  std::size_t sp = s.find(' ');
  if (sp == std::string::npos) return {s, ""};
  return {s.substr(0, sp), s.substr(sp + 1)};
}

// Carries the command's id across the asynchronous script call; allocated by the eval command,
// owned by eval_done once that runs.
struct EvalCall {
  std::string id;
};

// Finishes an eval. A script that throws or cannot run comes back as a null value, with the
// message in error.
void eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the call on both ways out.
  std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    answer(call->id, failure(error && error->message ? error->message : "evaluation failed"));
    if (error) g_error_free(error);
    return;
  }
  json::Value out;
  // Undefined has no JSON form, so out keeps its default value and the command still succeeds.
  if (!jsc_value_is_undefined(value)) {
    char* text = jsc_value_to_json(value, 0);
    auto parsed = json::parse(text ? text : "null");
    g_free(text);
    if (parsed.ok()) out = std::move(parsed.value());
  }
  g_object_unref(value);
  answer(call->id, success(std::move(out)));
}

json::Value windows_json(LinuxDesktop& d) {
  json::Value::Array list;
  // A window whose position, size or visibility cannot be read stays in the list with default
  // values instead of failing the whole command.
  for (const auto& w : d.windows.all()) {
    auto pos = w->outer_position().value_or({});
    auto size = w->outer_size().value_or({});
    list.push_back(json::Value::object({{"label", w->label()},
                                        {"xid", static_cast<long long>(w->xid())},
                                        {"visible", w->is_visible().value_or(false)},
                                        {"priming", w->priming_state()},
                                        {"eventsByMessage", d.bridge.events_by_message(w->label())},
                                        {"x", pos.x},
                                        {"y", pos.y},
                                        {"width", size.width},
                                        {"height", size.height}}));
  }
  return json::Value(std::move(list));
}

// Peels words off from the left: "7 emit saved {}" gives id "7", command "emit" and arg "saved
// {}", which the emit branch splits once more. A command that matches no branch still gets an
// answer, so the sender is not left waiting.
void handle(Probe& probe, const std::string& line) {
  auto [id, rest] = split(line);
  auto [command, arg] = split(rest);
  LinuxDesktop& d = *probe.desktop;
  if (command == "windows") return answer(id, success(windows_json(d)));
  if (command == "menu") {
    if (d.menus.activate_tray_item(arg)) return answer(id, success(json::Value()));
    return answer(id, failure("no tray item " + arg));
  }
  if (command == "emit") {
    auto [event, payload_text] = split(arg);
    // An event named without a payload is sent with null, since an empty text is not valid JSON.
    auto payload = json::parse(payload_text.empty() ? "null" : payload_text);
    if (!payload.ok()) return answer(id, failure(payload.error().text()));
    auto sent = d.bridge.emit(event, payload.value());
    return answer(id, sent.ok() ? success(json::Value()) : failure(sent.error()));
  }
  if (command == "call") {
    auto [label, message] = split(arg);
    WebKitWebView* view = d.bridge.view(label);
    if (!view) return answer(id, failure("no window " + label));
    // The id is captured by value, so the reply can come after this function has returned. A reply
    // that does not parse as JSON is reported as a failure, with its text as the error.
    d.bridge.handle_call(label, view, message, [id](std::string reply) {
      auto parsed = json::parse(reply);
      answer(id, parsed.ok() ? success(std::move(parsed.value())) : failure(reply));
    });
    return;
  }
  if (command == "page") {
    WebKitWebView* view = d.bridge.view(arg);
    const PageLoadFacts* f = d.bridge.load_facts(arg);
    if (!view || !f) return answer(id, failure("no window " + arg));
    // WebKit gives a null address for a view that has loaded nothing, reported as an empty string.
    const char* uri = webkit_web_view_get_uri(view);
    return answer(id, success(json::Value::object(
                          {{"uri", uri ? uri : ""},
                           {"loading", static_cast<bool>(webkit_web_view_is_loading(view))},
                           {"progress", webkit_web_view_get_estimated_load_progress(view)},
                           {"started", static_cast<long long>(f->started)},
                           {"committed", static_cast<long long>(f->committed)},
                           {"finished", static_cast<long long>(f->finished)},
                           {"failed", static_cast<long long>(f->failed)},
                           {"lastFailure", f->last_failure},
                           {"processEnded", static_cast<long long>(f->process_ended)},
                           {"reloadedUnloaded", static_cast<long long>(f->reloaded)},
                           {"responsive", static_cast<bool>(webkit_web_view_get_is_web_process_responsive(view))}})));
  }
  if (command == "eval") {
    auto [label, body] = split(arg);
    WebKitWebView* view = d.bridge.view(label);
    if (!view) return answer(id, failure("no window " + label));
    // The length -1 lets WebKit measure the body up to its terminating zero. No arguments are
    // passed, and eval_done receives the id through the new EvalCall.
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, eval_done,
                                                   new EvalCall{id});
    return;
  }
  answer(id, failure("unknown probe command"));
}

// Returning G_SOURCE_REMOVE ends the watch for good; no later command is read then.
gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (condition & (G_IO_HUP | G_IO_ERR)) return G_SOURCE_REMOVE;
  gchar buf[4096];
  gsize n = 0;
  GIOStatus status = g_io_channel_read_chars(channel, buf, sizeof buf, &n, nullptr);
  // A read that finds nothing yet is neither of these: n is 0, nothing is appended and the watch
  // stays.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
  probe->pending.append(buf, n);
  // One read can hold several lines or part of one: "1 windows\n2 pa" runs the first and keeps "2
  // pa". The line leaves the buffer before it is handled.
  for (std::size_t nl; (nl = probe->pending.find('\n')) != std::string::npos;) {
    std::string line = probe->pending.substr(0, nl);
    probe->pending.erase(0, nl + 1);
    if (!line.empty()) handle(*probe, line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void start_desktop_probe(LinuxDesktop& desktop) {
  GIOChannel* channel = g_io_channel_unix_new(0);
  // A null encoding makes the channel pass raw bytes on; with the default, GLib would check them
  // as UTF-8.
  g_io_channel_set_encoding(channel, nullptr, nullptr);
  // The read happens on the main loop, which a blocking one could stall.
  g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
  g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, new Probe{&desktop, {}});
  // The watch holds its own reference, so the channel lives on until the watch is removed.
  g_io_channel_unref(channel);
}

void announce_probe_ready() {
  std::fputs("KIVO_PROBE ready\n", stdout);
  std::fflush(stdout);
}

}  // namespace kivo::platform::linux_desktop
