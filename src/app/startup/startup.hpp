#pragma once
// Start-up: the long-lived objects, the shared state, the handlers, the configuration built on its
// own 8 MiB thread, and the declared windows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/dispatcher.hpp"
#include "app_config/app_context.hpp"
#include "companion/pet_outbox.hpp"
#include "platform/call_router.hpp"
#include "platform/platform.hpp"

namespace kivo::lib {

inline constexpr std::size_t kConfigThreadStack = 8u * 1024 * 1024;
inline constexpr int kConfigFailureStatus = 101;
inline constexpr std::string_view kStartFailureText = "启动 KivoTovli 时发生错误";

struct Startup {
  Startup() = default;
  Startup(Startup&&) = default;
  Startup& operator=(Startup&&) = default;
  // Stops the activity loop and its drains before what they use goes away.
  ~Startup() {
    if (outbox) outbox->close();
  }

  bool launched_from_autostart = false;
  std::shared_ptr<companion_activity::PetOutbox> outbox;  // for the activity loop, via setup
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<CommandTable> commands;
};

// Steps before the configuration: the activity and its mailbox, the audio thread, the shell's
// facilities, the magic controller, the default preferences, the shared state and the handlers
// (page commands go to the dispatcher from here on). Reads no file.
Startup start_up(platform::Platform platform, const std::vector<std::string>& args,
                 std::shared_ptr<platform::AudioOutput> audio_output);

using ConfigBuilder = std::function<app_config::AppContext()>;

// Builds the configuration on a thread with an 8 MiB stack and waits for it. A builder that
// throws: one line on standard error and the process exits with status 101. A thread that cannot
// start: a fatal stop naming the system error.
app_config::AppContext build_configuration(platform::Scheduler& scheduler, const ConfigBuilder& builder);

// Saves what is still waiting to be saved (the debounced panel bounds) before the program ends.
void finish_pending_writes(AppHandle& app);

// The declared windows as the platform creates them.
std::vector<platform::WindowSpec> window_specs(const app_config::EmbeddedAppConfig& config);

// The identity the shell answers the pages' application queries with.
platform::AppInfo app_info();

// Only the program's own pages reach the dispatcher, and built-in commands only as granted.
std::optional<std::string> page_call_gate(const platform::PageCall& call);

}  // namespace kivo::lib
