#pragma once
// A started program on the simulated desktop with a private configuration directory and the
// audio channel captured, for the pet and panel window tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/panel_visibility.hpp"
#include "app_fixture.hpp"
#include "audio/channel.hpp"
#include "support/json.hpp"

namespace kivo::lib::testing {

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() {
    char pattern[] = "/tmp/kivo-window-XXXXXX";
    home = ::mkdtemp(pattern);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    started = std::make_unique<StartedApp>();
    auto [tx, rx] = audio_engine::make_channel<audio_engine::AudioCommand>(64);
    state().audio_tx = audio_engine::AudioEngineHandle(std::move(tx));
    audio_rx.emplace(std::move(rx));
    started->desktop.run_pending();
    started->desktop.bridge.clear_emitted();
  }
  ~WindowFixture() override {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  AppHandle& app() { return started->app(); }
  SharedAppState& state() { return started->state(); }
  platform::sim::SimDesktop& desktop() { return started->desktop; }
  platform::sim::SimWindowState window(const char* label) { return *desktop().windows.state(label); }
  void run() { desktop().run_pending(); }
  void advance(std::chrono::nanoseconds d) {
    desktop().manual_clock()->advance(d);
    run();
  }

  // The panel's page reports its height as it is and says it painted at the panel window's size,
  // and nothing follows: an opening panel comes into view.
  void panel_painted() {
    auto panel = window("optimizer");
    const double scale = 2.0;  // the default simulated display
    started->invoke("fit_optimizer_height",
                    json::Value::object({{"height", static_cast<int>(panel.size.height / scale)}}));
    started->invoke("report_optimizer_painted", json::Value::object({{"width", panel.size.width / scale},
                                                                     {"height", panel.size.height / scale}}));
    run();
    advance(kRevealQuiet);
  }

  // Payloads of every emitted event with this name, compact JSON.
  std::vector<std::string> events(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : desktop().bridge.emitted())
      if (e.event == name) out.push_back(json::write(e.payload));
    return out;
  }

  std::vector<audio_engine::ClipCue> cues() {
    std::vector<audio_engine::ClipCue> out;
    audio_engine::AudioCommand cmd;
    while (audio_rx->recv_until(std::chrono::steady_clock::now(), cmd) ==
           audio_engine::Receiver<audio_engine::AudioCommand>::Outcome::Message) {
      if (auto* cue = std::get_if<audio_engine::Cue>(&cmd))
        if (auto* clip = std::get_if<audio_engine::ClipCue>(&cue->cue)) out.push_back(*clip);
    }
    return out;
  }

  template <class T>
  static void poison(support::Guarded<T>& g) {
    try {
      auto l = g.lock();
      throw 1;
    } catch (int) {
    }
  }

  std::filesystem::path bounds_path() { return home / "sim.kivo" / "optimizer_bounds.json"; }

  std::filesystem::path home;
  std::unique_ptr<StartedApp> started;
  std::optional<audio_engine::Receiver<audio_engine::AudioCommand>> audio_rx;
};

}  // namespace kivo::lib::testing
