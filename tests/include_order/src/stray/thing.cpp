#include "support/clock.hpp"
