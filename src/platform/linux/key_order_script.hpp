#pragma once
// The page's side of putting the program's messages and the user's clicks after the keys typed
// before them (typed_key_order.hpp has the why). A marker is a key press the program gives a web
// view behind the user's keys, carrying the character kMarkerBase + id (ids 1..kMarkerIds, then
// round again): the page swallows it before any listener of its own, answers it, and hands over
// the event batches that were waiting for it.
#include <string>

namespace kivo::platform::linux_desktop {

inline constexpr unsigned kMarkerBase = 0xF0000;  // supplementary private use: no keyboard types it
inline constexpr unsigned kMarkerIds = 0xFFFD;
// A page that holds a batch and hears no key for this many seconds of its own running time hands
// it over anyway (a lost marker the program did not stand in for).
inline constexpr unsigned kMarkerPatienceTicks = 30;
// The page's count of the keys it has taken, for the program's questions while a marker waits.
inline constexpr const char* kKeysTakenFunction = "__KIVO_KEYS_TAKEN__";

// The id after `id`.
unsigned next_marker(unsigned id);
// Whether marker `seen` is `awaited` or came after it (ids go round).
bool marker_reached(unsigned seen, unsigned awaited);

// Script for the internals object (web/src/host-scripts/desktop-key-order.js): defines orderedDispatch(batch, deliver), which hands a batch
// ("[[name, payload], ...]", or with the marker it waits for first:
// "[{"afterKeys": id}, [name, payload], ...]")
// to deliver(entries) once its marker has come, in the order batches arrived; and swallows and
// answers markers through post({kind: 'keys', marker}).
std::string key_order_script();
// Script whose value is the page's count of keys taken, or null where no such count is kept.
std::string keys_taken_question();

}  // namespace kivo::platform::linux_desktop
