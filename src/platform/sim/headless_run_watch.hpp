#pragma once
// The part of the page bootstrap that tells whether the run that served the page still holds its
// port (see headless_run_proof.hpp): the page watches the run's event stream, and once it broke
// sends nothing until the run answered a fresh challenge with the proof key only it and its pages
// hold. Another program that takes the port when the run stops gets no key, prompt, field text or
// storage write, whatever it answers.
#include <string_view>

namespace kivo::platform::sim {

// JavaScript for the bootstrap's closure (web/src/host-scripts/headless-run-watch.js). It uses the bootstrap's `told`, `trouble` and
// `dropStream`, defines `runOver()`, `runLost()`, `checkRun()`, `runOverText` and `onRunProven(fn)`
// (run after every right answer), and holds the placeholders __RUN_KEY__ and __RUN_LABEL__ (JSON
// strings).
std::string_view run_watch_script();

}  // namespace kivo::platform::sim
