#pragma once
// Opening addresses with the desktop's default handler (gio) and running child processes.
#include <optional>

#include "platform/services.hpp"

namespace kivo::platform::linux_desktop {

// The scheme of a URL ("https" for "HTTPS://x"), lower-cased; nullopt when there is none.
std::optional<std::string> url_scheme(std::string_view url);

class GioLauncher final : public Launcher {
 public:
  support::Status<> open_url(std::string_view url, bool https_only) override;
  support::Result<ProcessOutcome> run_and_wait(const std::string& program, const std::vector<std::string>& args) override;
  support::Status<> spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
};

}  // namespace kivo::platform::linux_desktop
