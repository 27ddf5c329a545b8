#pragma once
// The shell's host of the magic optimizer: its platform, shared state, events and writers.
#include "magic/magic_host.hpp"
#include "shell/app_handle.hpp"

namespace kivo::lib {

MagicHostPtr magic_host(const AppHandle& app);

}  // namespace kivo::lib
