// The program's version, alone in its file: see identity.hpp.
#include "app_config/identity.hpp"

namespace kivo::app_config {

const std::string_view kVersion = "2.1.7";

}  // namespace kivo::app_config
