#pragma once
#include "prompt/commands.hpp"
#include "shell/app_handle.hpp"
#include "app/windows/pet_docking.hpp"
