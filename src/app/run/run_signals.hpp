#pragma once
// SIGINT and SIGTERM end a run cleanly (exit status 0) whenever they arrive, even while the run
// is still starting. A process-wide handler takes them, so no thread (not even one a library
// started before main) ever dies of the default action; it only wakes a watcher thread, which
// calls the run's stop action once the run has set one.
#include <functional>

namespace kivo::lib {

// Blocks SIGINT and SIGTERM in the calling thread (and every thread it starts): a signal that
// comes now waits, pending, for the handler. Runs before any constructor (see main.cpp).
void hold_termination_signals();

// Installs the handler, starts the watcher and lets held signals through (one that came while
// they were held is handled now). Call first thing in main.
void install_termination_handler();

// The action that ends the run. A signal that came before it is set runs it at once.
void on_termination(std::function<void()> stop);

}  // namespace kivo::lib
