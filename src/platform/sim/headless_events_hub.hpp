#pragma once
// One event stream for many pages of a browser, as script text: the shared worker runs it, and so
// does one page of the browser where there are no shared workers (the others hear it over a
// broadcast channel). Either way a browser holds one stream, not one per tab: Chromium opens at
// most six connections per host, and a stream per tab would leave none for calls and pages.
#include <chrono>
#include <string_view>

namespace kivo::platform::sim {

// A page that has not answered for this long is taken as gone (a crashed tab, one that went without
// its goodbye): the hub stops holding a place for it on the host, which holds only so many.
inline constexpr std::chrono::seconds kHubPingEvery{10};
inline constexpr int kHubPingsMissed = 3;

// Defines (web/src/host-scripts/headless-events-hub.js, after the seal of headless-seal.js)
// `eventsHub(tell)`, where tell(document, message) hands a message to a page, answering
// `receive(message)` for the pages' messages, each {type, document, token, ...}; the first join
// gives the hub its token and the run's key, and a message with another token (or none) is not
// heard (`receive.accepts(message)` says whether it is):
//   join (key)             a page joins (and is told {type:"attached", hub} once the stream is
//                          open, again after every reopening: it then reports what it listens to)
//   alive (seq)            the page answered a ping, or reported (its report's seq): a page dropped
//                          as gone that answers again joins again
//   leave                  the page went away
//   resume                 the run proved itself to the page: a stream that is not there is asked for
//   drop                   another program answers in the run's place: the stream is closed
// Before each opening the hub asks the port to prove the run (POST /__kivo/prove, a challenge of
// its own); only the run's answer lets the token go there. A stream that breaks is not opened
// again by itself: the pages are told {type:"lost"} (it had opened) or {type:"down"} (it never did,
// or the port did not prove the run), and a join or a resume asks again after the pause. Every
// 10 s each page is sent {type:"ping"}; one that missed three is dropped, and, while the stream is
// open, the host is told (POST /__kivo/listen {"hub","gone":[{document, seq}]}, sealed) so it frees
// the page's place. Events go to the pages each names as {type:"event", event, payload}.
std::string_view events_hub_script();

}  // namespace kivo::platform::sim
