#include "app/run/headless_run.hpp"

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/run/run_signals.hpp"
#include "app/startup/setup.hpp"
#include "app_config/asset_serve.hpp"
#include "app_config/grant.hpp"
#include "app_config/identity.hpp"
#include "platform/sim/audio_sink.hpp"
#include "platform/sim/headless_host.hpp"
#include "platform/sim/headless_sim_ops.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/fatal.hpp"

namespace kivo::lib {

std::string announce_line(const std::string& sign_in_address) {
  // The pet page opens; /optimizer.html works after it.
  return "KivoTovli is running headless. Open " + sign_in_address +
         " in a browser (it signs that browser in once), then /optimizer.html beside it.";
}

int run_headless(const HeadlessRun& options) {
  signal(SIGPIPE, SIG_IGN);
  platform::sim::SimOptions sim;
  sim.args = options.args;
  sim.app = app_info();
  sim.clock = &support::system_clock();
  sim.task_mode = platform::sim::SimScheduler::TaskMode::Threads;
  // A recording sink, so that what the program plays can be read back through the sim protocol;
  // its log is kept short for a long run.
  auto sink = std::make_shared<platform::sim::SimAudioOutput>();
  sink->set_call_limit(8192);
  sim.audio = sink;
  auto desktop = std::make_unique<platform::sim::SimDesktop>(sim);
  // From the signal on, later launches hear that this run is ending and wait for it to go.
  on_termination([&scheduler = desktop->scheduler, instance = options.instance] {
    if (instance) instance->stop_serving();
    scheduler.stop();
  });

  Startup startup = start_up(desktop->platform(), options.args, desktop->audio);
  desktop->bridge.set_gate(page_call_gate);

  app_config::AppContext context = build_configuration(desktop->scheduler, options.config);

  int exit_status = 0;
  desktop->process.set_exit_handler([&](int status) {
    exit_status = status;
    desktop->scheduler.stop();
  });

  auto created = desktop->windows.create_windows(window_specs(context.config));
  if (!created.ok()) support::fatal(std::string(kStartFailureText) + ": " + created.error());
  auto setup = run_setup(*startup.app, startup.outbox, startup.launched_from_autostart, tray_icon_of(context));
  if (!setup.ok()) support::fatal("setup failed: " + setup.error());

  platform::sim::HeadlessHost host(desktop->bridge, [&context](std::string_view path) -> std::optional<platform::sim::HostAsset> {
    auto served = app_config::serve(context.assets, path);
    if (!served.found) return std::nullopt;
    return platform::sim::HostAsset{served.key, std::move(served.body), served.content_type, 200};
  });
  platform::sim::add_desktop_sim_ops(host, *desktop);

  std::uint16_t port = 0;
  if (auto env = desktop->process.env("KIVO_HEADLESS_PORT"); env && !env->empty()) {
    auto parsed = platform::sim::parse_port(*env);
    if (!parsed) {
      std::cerr << "KIVO_HEADLESS_PORT must be a port number from 1 to 65535, got \"" << *env << "\"\n";
      return 2;
    }
    port = *parsed;
  }
  // The pages' origin is new for every run (nothing an earlier holder of the port left in the
  // browser is in it); what they store there is kept with the configuration instead. Without a
  // configuration folder nothing is kept (never in the working folder).
  const std::filesystem::path config_dir = desktop->windows.config_dir();
  auto started = host.start(port, config_dir.empty() ? std::filesystem::path() : config_dir / "page-storage.json");
  if (!started.ok()) {
    std::cerr << std::string(kStartFailureText) << ": " << started.error() << "\n";
    return 1;
  }
  std::fprintf(stdout, "%s\n", host.ready_line().c_str());
  std::fflush(stdout);
  if (options.announce) {
    std::fprintf(stderr, "%s\n", announce_line(host.login_url()).c_str());
    std::fflush(stderr);
  }
  // Later launches get a fresh sign-in address from here (`--headless --announce`).
  if (options.instance) serve_show_panel_requests(*options.instance, *startup.app, [&host] { return host.login_url(); });

  desktop->scheduler.run_loop();
  if (options.instance) options.instance->stop_serving();
  host.stop();
  finish_pending_writes(*startup.app);
  // Detached threads (audio, tasks) still reach the desktop and the shared state until the
  // process ends right after this; they must outlive the return.
  (void)desktop.release();
  (void)startup.app.release();
  return exit_status;
}

}  // namespace kivo::lib
