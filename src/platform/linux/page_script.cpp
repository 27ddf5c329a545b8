/*
 * Builds the JavaScript and JSON a page is given and reads the JSON it posts. Event entries are
 * gathered as text, each with a leading comma; event_batch() closes them into an array and
 * dispatch_batch_script() wraps that in a call. In the other direction read_page_message() checks
 * a message's size, then its shape, then the members its kind needs, and the first rule broken
 * gives the error. No state is kept between calls.
 */
#include "platform/linux/page_script.hpp"

#include "platform/linux/key_order_script.hpp"
#include "platform/linux/web_process/page_events.hpp"
#include "platform/page_scripts.hpp"
#include "platform/page_visibility.hpp"

#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// A page message larger than this is refused before parsing (prompts are far smaller).
constexpr std::size_t kMaxMessageBytes = 8u * 1024 * 1024;
// Tokens stay exact in a page's numbers.
constexpr std::int64_t kMaxToken = (std::int64_t{1} << 53) - 1;

using support::replace_all;

std::string js_string(std::string_view text) {
  std::string quoted;
  json::append_quoted(quoted, text);
  return quoted;
}

// Null both for a missing member and for one that is not a string, so callers refuse the two
// alike. The pointer is into `object` and lasts no longer than it.
const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

// Values go in as quoted JavaScript strings, so their placeholders stand bare in the template; the
// listener, visibility and key order scripts go in as code. Each replacement also scans the text
// put in before it, so an inserted value must not contain a later placeholder.
std::string internals_script(std::string_view label) {
  std::string js(page_scripts::kDesktopInternals);
  replace_all(js, "__ORIGIN__", js_string(kAppOrigin));
  replace_all(js, "__HANDLER__", js_string(kMessageHandler));
  replace_all(js, "__SEND_HANDLER__", js_string(kSendHandler));
  replace_all(js, "__LABEL__", js_string(label));
  replace_all(js, "__LISTENERS__", page_listener_script());
  replace_all(js, "__DISPATCH__", js_string(kBatchDispatchFunction));
  replace_all(js, "__HOST_VISIBILITY__", host_visibility_script(kHostVisibilityFunction));
  replace_all(js, "__KEY_ORDER__", key_order_script());
  return js;
}

// An event "a" with payload 1 gives `,["a",1]`.
std::string event_batch_entry(std::string_view event, const json::Value& payload) {
  std::string entry = ",[";
  entry += js_string(event);
  entry += ',';
  entry += json::write(payload);
  entry += ']';
  return entry;
}

// Entries `,["a",1],["b",2]` become `[["a",1],["b",2]]`, or with marker 7
// `[{"afterKeys":7},["a",1],["b",2]]`, where the first entry's comma follows the marker object.
// Neither entries nor marker gives `[]`.
std::string event_batch(std::string_view entries, std::optional<unsigned> after_marker) {
  std::string batch = "[";
  if (after_marker) {
    batch += "{\"afterKeys\":" + std::to_string(*after_marker) + "}";
    batch.append(entries);
  } else if (!entries.empty()) {
    batch.append(entries.substr(1));  // without the first entry's separator
  }
  batch += ']';
  return batch;
}

// The `&&` makes the script do nothing in a page where the function is not defined.
std::string dispatch_batch_script(std::string_view batch) {
  std::string fn = "window[" + js_string(kBatchDispatchFunction) + "]";
  return fn + " && " + fn + "(" + std::string(batch) + ");";
}

namespace {

// A call's args: an object, or an empty one where they are missing or null.
support::Result<json::Value> read_args(const json::Value& message) {
  const json::Value* args = message.find("args");
  if (args && !args->is_null() && !args->is_object()) return support::fail("malformed message: args must be an object");
  return args && args->is_object() ? *args : json::Value::object();
}

}  // namespace

// The size is checked before parsing, so an oversized text costs no parse. Each branch fills the
// members of its own kind and leaves the others at their defaults.
support::Result<PageMessage> read_page_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return support::fail("message too large");
  auto parsed = json::parse(text);
  if (!parsed.ok()) return support::fail("malformed message: " + parsed.error().text());
  const json::Value& v = parsed.value();
  if (!v.is_object()) return support::fail("malformed message: not an object");
  const std::string* kind = string_member(v, "kind");
  if (!kind) return support::fail("malformed message: missing kind");
  PageMessage m;
  if (*kind == "invoke") {
    const std::string* command = string_member(v, "command");
    if (!command || command->empty()) return support::fail("malformed message: missing command");
    m.kind = PageMessage::Kind::Invoke;
    m.command = *command;
    auto args = read_args(v);
    if (!args.ok()) return support::fail(args.error());
    m.args = std::move(args.value());
    return m;
  }
  if (*kind == "emit") {
    const std::string* event = string_member(v, "event");
    if (!event) return support::fail("malformed message: missing event");
    m.kind = PageMessage::Kind::Emit;
    m.event = *event;
    const json::Value* payload = v.find("payload");
    // A payload may be missing or of any JSON type; only the event's name is required.
    m.payload = payload ? *payload : json::Value();
    return m;
  }
  if (*kind == "keys") {
    const json::Value* marker = v.find("marker");
    // The kind is tested before as_i64() is called, and the range before the cast to unsigned, so
    // a negative or oversized id is refused and never wraps.
    if (!marker || marker->kind() != json::Value::Kind::Int || marker->as_i64() < 1 || marker->as_i64() > kMarkerIds)
      return support::fail("malformed message: marker must be a key marker's id");
    m.kind = PageMessage::Kind::Keys;
    m.marker = static_cast<unsigned>(marker->as_i64());
    return m;
  }
  if (*kind == "eachKey") {
    const json::Value* command = v.find("command");
    // A missing or null command leaves each_key_command unset, which means stop. An empty name is
    // refused, so it cannot pass for either.
    if (command && !command->is_null()) {
      const std::string* name = string_member(v, "command");
      if (!name || name->empty()) return support::fail("malformed message: command must be a name or null");
      m.each_key_command = *name;
    }
    auto args = read_args(v);
    if (!args.ok()) return support::fail(args.error());
    m.args = std::move(args.value());
    const json::Value* token = v.find("token");
    // Above 2^53 - 1 a JavaScript number no longer tells neighbours apart: 2^53 + 1 rounds to
    // 2^53, and the token handed back would not be the one the page sent.
    if (!token || token->kind() != json::Value::Kind::Int || token->as_i64() < 0 || token->as_i64() > kMaxToken)
      return support::fail("malformed message: token must be a whole number");
    m.kind = PageMessage::Kind::EachKey;
    m.token = token->as_i64();
    return m;
  }
  if (*kind == "listen") {
    auto report = read_listen_report(v);
    if (!report.ok()) return support::fail("malformed message: " + report.error());
    m.kind = PageMessage::Kind::Listen;
    m.listens = std::move(report.value());
    return m;
  }
  return support::fail("malformed message: unknown kind");
}

std::string reply_text(const json::Value& value) {
  return json::write(json::Value::object({{"ok", true}, {"value", value}}));
}

std::string rejection_text(std::string_view error) {
  return json::write(json::Value::object({{"ok", false}, {"error", std::string(error)}}));
}

}  // namespace kivo::platform::linux_desktop
