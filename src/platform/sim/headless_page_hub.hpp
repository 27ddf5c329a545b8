#pragma once
// A page's side of the browser's shared event stream (the hub), as script text for the bootstrap:
// it follows the hub over the shared worker's port, or, where the browser has no shared workers,
// over a broadcast channel to the one page that runs the hub (the holder of a lock; when that page
// goes, the next takes it and every page joins again). It answers the hub's pings, so a page that
// went without its goodbye is dropped, and it says so when the host refuses it a place. A stream
// that broke is opened again only once the run proved itself to a page (headless_run_watch.hpp)
// and to the hub. Every page of the origin hears the broadcast channel, so what goes on it is
// sealed under the run's keys (headless_page_seal.hpp, for the route "kivo-events-hub").
#include <string>

namespace kivo::platform::sim {

// Defines (web/src/host-scripts/headless-page-hub.js, after the events hub), inside the bootstrap (which provides documentId, token, label, hub, streamUp, report,
// reportSeq, deliverEvent, and the run watch's runOver, runLost, checkRun):
// followHub(post, resolve, joinNow), attachRelay() -> promise, hubAlive(seq), the page's link to
// the hub `hubLink` (null when it has none), and the page's events trouble: eventsRefused(reason) /
// eventsTrouble() -> the host's reason or null (the window event "kivo:events" follows each change).
std::string page_hub_script();

}  // namespace kivo::platform::sim
