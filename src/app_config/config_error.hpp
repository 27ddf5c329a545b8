#pragma once
// The one failure of building the compiled-in configuration: a fixed value that does not parse.
#include <stdexcept>
#include <string>

namespace kivo::app_config {

struct ConfigError : std::runtime_error {
  explicit ConfigError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace kivo::app_config
