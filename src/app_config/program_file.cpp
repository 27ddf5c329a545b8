#include "app_config/program_file.hpp"

#include <unistd.h>

#include "support/files.hpp"

namespace kivo::app_config {

std::filesystem::path user_program_beside(const std::filesystem::path& executable) {
  // A file replaced while it runs reads back as "<path> (deleted)": the folder still holds the
  // program under its own name.
  const std::filesystem::path beside = executable.parent_path() / kProgramFileName;
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) return beside;
  return executable;
}

std::optional<std::filesystem::path> user_program_file() {
  auto self = support::this_executable();
  if (!self) return std::nullopt;
  return user_program_beside(*self);
}

}  // namespace kivo::app_config
