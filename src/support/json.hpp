#pragma once
// Everything of the JSON support in one include.
#include "support/json_codec.hpp"
#include "support/json_error.hpp"
#include "support/json_reader.hpp"
#include "support/json_value.hpp"
#include "support/json_writer.hpp"
