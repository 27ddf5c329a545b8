#pragma once
// The program's command table: every subsystem that serves page commands registers them here.
#include "shell/dispatcher.hpp"

namespace kivo::lib {

CommandTable build_command_table();

}  // namespace kivo::lib
