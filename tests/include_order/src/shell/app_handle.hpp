#pragma once
#include "platform/platform.hpp"
#include "support/clock.hpp"
#include "app/windows/pet_docking.hpp"
