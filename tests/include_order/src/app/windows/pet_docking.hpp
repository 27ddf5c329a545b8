#pragma once
#include "app/run/run.hpp"
#include "prompt/registration/prompt_commands.hpp"
#include "shell/app_handle.hpp"
#include "../../support/clock.hpp"
