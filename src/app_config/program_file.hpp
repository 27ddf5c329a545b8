#pragma once
// Which file is "the program" when another process must start it again: kivo-tovli, the one a
// user starts, which runs --notify and --headless itself and executes kivo-tovli-desktop for a
// desktop run.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kivo::app_config {

inline constexpr std::string_view kProgramFileName = "kivo-tovli";

// The kivo-tovli beside `executable` (a bundle's bin/kivo-tovli, a build folder's) when it is an
// executable file there, else `executable` itself.
std::filesystem::path user_program_beside(const std::filesystem::path& executable);

// The same for the running process; nullopt when its own file cannot be read.
std::optional<std::filesystem::path> user_program_file();

}  // namespace kivo::app_config
