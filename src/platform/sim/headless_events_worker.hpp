#pragma once
// The shared worker that holds one event stream for every page of a browser: browsers open only a
// few HTTP/1.1 connections per host (six in Chromium), so a stream per tab would leave nothing for
// the pages' calls once six tabs are open. The host names, for each event, the pages it is for
// (see "hub" in headless_host_streams.hpp); the worker hands it to those pages alone.
#include <string>
#include <string_view>

namespace kivo::platform::sim {

inline constexpr std::string_view kEventsWorkerPath = "/__kivo/events-worker.js";

// The worker's script (web/src/host-scripts/headless-events-worker.js with the seal and the hub of
// headless_events_hub.hpp). Pages talk to it over their port; every message of a page carries the
// token, and the worker hears none without the token the first join gave it:
//   page -> worker  {type:"join", token, key, document}   {type:"leave", token, document}
//                   {type:"alive", token, document, seq}  (a ping answered, or a report made)
//                   {type:"resume", token, document}      (the run proved itself to the page)
//                   {type:"drop", token, document}        (another program answers in the run's place)
//   worker -> page  {type:"attached", hub}   (the stream is open: report what you listen to, again
//                                             after every reopening)
//                   {type:"lost"}  {type:"down"}      (the stream broke, or never opened)
//                   {type:"event", event, payload}   {type:"ping"}
// The worker proves the run at the port itself (with the key of the first join) before it opens
// the stream.
std::string_view events_worker_script();

// The policy of the worker's own answer: it runs its script and connects to its own origin only.
std::string_view events_worker_policy();

}  // namespace kivo::platform::sim
