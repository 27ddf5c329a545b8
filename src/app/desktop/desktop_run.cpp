#include "app/desktop/desktop_run.hpp"

#include <filesystem>
#include <iostream>

#include "app/run/run_signals.hpp"
#include "app/startup/setup.hpp"
#include "app_config/asset_serve.hpp"
#include "app_config/grant.hpp"
#include "app_config/identity.hpp"
#include "app_config/program_file.hpp"
#include "platform/linux/desktop_probe.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "support/fatal.hpp"
#ifdef KIVO_HAVE_SDL_AUDIO
#include "platform/linux/audio_sdl_output.hpp"
#endif

namespace kivo::lib {
namespace {

namespace desk = platform::linux_desktop;

std::shared_ptr<platform::AudioOutput> open_audio() {
#ifdef KIVO_HAVE_SDL_AUDIO
  auto opened = desk::SdlAudioOutput::open();
  if (opened.output) return opened.output;
  std::cerr << "KivoTovli: no audio output (" << opened.error << "); running silent\n";
#endif
  return nullptr;
}

// The executable the autostart entry starts: the kivo-tovli beside this desktop program (the one
// a user starts), else this very file, wherever it was launched from.
std::string program_file(const std::string& argv0) {
  if (auto program = app_config::user_program_file()) return program->string();
  std::error_code ec;
  auto absolute = std::filesystem::absolute(argv0, ec);
  return ec ? argv0 : absolute.string();
}

}  // namespace

bool desktop_available() { return desk::desktop_available(); }

int run_desktop(const DesktopRun& options) {
  auto opened = desk::LinuxDesktop::open(desk::DesktopOptions{options.args, app_info(), program_file(options.program), open_audio()});
  if (!opened.ok()) {
    std::cerr << kStartFailureText << ": " << opened.error() << "\n";
    return 1;
  }
  desk::LinuxDesktop& desktop = *opened.value();
  // A signal that came while the display opened ends the run as soon as it starts.
  // From the signal on, later launches hear that this run is ending and wait for it to go.
  on_termination([&desktop, instance = options.instance] {
    if (instance) instance->stop_serving();
    desktop.process.exit(0);
  });

  Startup startup = start_up(desktop.platform(), options.args, desktop.audio);
  desktop.bridge.set_gate(page_call_gate);
  app_config::AppContext context = build_configuration(desktop.scheduler, options.config);
  desktop.bridge.install_scheme([&context](std::string_view path) -> std::optional<desk::SchemeAsset> {
    auto served = app_config::serve(context.assets, path);
    if (!served.found) return std::nullopt;
    return desk::SchemeAsset{std::move(served.body), served.mime_type, served.content_type};
  });

  auto created = desktop.windows.create_windows(window_specs(context.config));
  if (!created.ok()) support::fatal(std::string(kStartFailureText) + ": " + created.error());
  auto setup = run_setup(*startup.app, startup.outbox, startup.launched_from_autostart, tray_icon_of(context));
  if (!setup.ok()) support::fatal("setup failed: " + setup.error());
  if (options.instance) serve_show_panel_requests(*options.instance, *startup.app);

  if (auto probe = desktop.process.env("KIVO_DESKTOP_PROBE"); probe && *probe == "1") {
    desk::start_desktop_probe(desktop);
    desk::announce_probe_ready();
  }
  int status = desktop.run();
  if (options.instance) options.instance->stop_serving();
  finish_pending_writes(*startup.app);
  return status;
}

}  // namespace kivo::lib
