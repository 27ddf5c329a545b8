#pragma once
// The part of the page bootstrap that tells whether the run that served the page still holds its
// port (see headless_run_proof.hpp): the page watches the run's event stream, and once it broke
// sends nothing until the run answered a fresh challenge with the proof key only it and its pages
// hold. Another program that takes the port when the run stops gets no key, prompt, field text or
// storage write, whatever it answers.
#include <string_view>

namespace kivo::platform::sim {

// JavaScript for the bootstrap's closure (web/src/host-scripts/headless-run-watch.js). It uses the
// bootstrap's `told`, `trouble` and `dropStream` and the seal's run key and question to the port
// (`askRun`, headless-seal.js, which holds the placeholder __RUN_LABEL__, a JSON string), defines
// `runOver()`, `runLost()`, `checkRun()`, `runOverText`, `runOverFailure(mark)` (the Error a call
// rejects with: not sent, or no answer), `onRunProven(fn)` (run after every right answer),
// `onRunOver(fn)` (run each time the run is taken as over), and `refuseForeignWorkers(navigator)`
// with `foreignWorker()` (the origin's service workers dropped; a page one controls refused for good).
std::string_view run_watch_script();

}  // namespace kivo::platform::sim
