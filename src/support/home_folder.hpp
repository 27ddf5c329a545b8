#pragma once
// The user's home: where the configuration and cache folders live unless the XDG variables name
// others, and where the folder rules stop asking about the folders above. And the temporary folder.
#include <filesystem>
#include <optional>

namespace kivo::support {

// $HOME when it is an absolute path; else the password database's entry of the real user, as other
// programs find it when HOME is not set; none when neither names one.
std::optional<std::filesystem::path> user_home();

// The system's temporary folder ($TMPDIR when set, else /tmp): where what has no home or cache to
// go to is staged.
std::filesystem::path temporary_folder();

}  // namespace kivo::support
