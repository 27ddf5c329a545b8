#pragma once
// Lines for standard error that every command meeting the same condition would repeat.
#include <string>

namespace kivo::support {

// Writes "kivo-tovli: <line>" to standard error the first time this process meets that line; later
// ones are dropped (and any after the first 64 distinct lines, so a flood stays bounded).
void say_once(const std::string& line);

}  // namespace kivo::support
