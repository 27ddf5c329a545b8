#pragma once
#include <chrono>

#include "support/result.hpp"
