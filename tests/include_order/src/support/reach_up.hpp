#pragma once
#include "support/clock.hpp"
#include "shell/app_handle.hpp"
