#pragma once
// The page side of the desktop bridge, as text: the internals object injected at document start,
// the calls that deliver native events to it, and the reading of the messages pages post.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/app_origin.hpp"
#include "platform/page_listens.hpp"
#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::platform::linux_desktop {

// The script message handler the pages post to.
inline constexpr std::string_view kMessageHandler = "kivo";
// The one they post commands to whose answer nobody waits for (a cue with every key typed): no
// reply crosses back, and the page keeps no promise for it.
inline constexpr std::string_view kSendHandler = "kivoSend";
// The window function through which the program hides a page the desktop does not show.
inline constexpr std::string_view kHostVisibilityFunction = "__KIVO_HOST_VISIBILITY__";

// The script that defines window.__KIVO_INTERNALS__ for a page of window `label`; it does nothing
// on any origin other than the program's own (web/src/host-scripts/desktop-internals.js).
std::string internals_script(std::string_view label);

// Events go to a page in batches, "[[name, payload], ...]". One entry, with its leading separator,
// so that entries are simply appended; the name must already be valid.
std::string event_batch_entry(std::string_view event, const json::Value& payload);
// The batch of the entries appended so far; with a key marker, the page holds it until that marker
// has come (key_order_script.hpp).
std::string event_batch(std::string_view entries, std::optional<unsigned> after_marker = std::nullopt);
// JavaScript that hands a batch to the page's listeners (when the web process has no module).
std::string dispatch_batch_script(std::string_view batch);

// One message a page posted.
// Sent to a page that set a command for each typed key, with {"token": its token}, behind the keys
// typed before: from the next key on, the program runs the command.
inline constexpr std::string_view kEachKeyEvent = "kivo://each-key-started";

struct PageMessage {
  enum class Kind { Invoke, Emit, Listen, Keys, EachKey };
  Kind kind = Kind::Invoke;
  std::string command;  // Invoke
  json::Value args;     // Invoke: an object
  std::string event;    // Emit
  json::Value payload;  // Emit
  ListenReport listens; // Listen
  unsigned marker = 0;  // Keys: the key marker the page has handled, and every key before it
  // EachKey: the command (with args) to run for each key typed into the page's text, or none to
  // stop; the token is handed back with the event that tells where the program's keys start.
  std::optional<std::string> each_key_command;
  std::int64_t token = 0;
};

// Messages are JSON texts: {"kind":"invoke","command":"...","args":{...}} or
// {"kind":"emit","event":"...","payload":...} or {"kind":"listen",...a listen report} or
// {"kind":"keys","marker":N} or {"kind":"eachKey","command":"..."|null,"args":{...},"token":N}. Bounded; an
// error text for anything else.
support::Result<PageMessage> read_page_message(std::string_view text);

// The answer handed back to a page: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string reply_text(const json::Value& value);
std::string rejection_text(std::string_view error);

}  // namespace kivo::platform::linux_desktop
