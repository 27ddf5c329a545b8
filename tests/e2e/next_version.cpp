// Linked before the libraries, so the program's version is this one (see src/app_config/app_version.cpp).
#include "app_config/identity.hpp"

namespace kivo::app_config {

const std::string_view kVersion = "2.1.8";

}  // namespace kivo::app_config
