/*
 * Adapts the shell's application handle to the MagicHost interface, so the optimizer reaches
 * shared state and shell helpers through virtual calls. State accessors hand out the Guarded
 * wrappers themselves, which leaves locking, and the lock order of SharedAppState, to the caller.
 * Preference changes go through the shell's common commit path, which also notifies the pages.
 */
#include "shell/magic_host.hpp"

#include "shell/focus_handback.hpp"
#include "shell/preference_writes.hpp"

namespace kivo::lib {
namespace {

class ShellMagicHost final : public MagicHost {
 public:
  explicit ShellMagicHost(AppHandle app) : app_(std::move(app)) {}

  platform::Platform& platform() override { return app_.platform(); }
  support::Guarded<magic_optimizer::MagicOptimizerController>& magic_controller() override {
    return app_.state().magic_controller;
  }
  support::Guarded<companion_activity::CompanionActivity>& activity() override { return app_.state().activity; }
  support::Guarded<user_settings::StoredUserPreferences>& preferences() override { return app_.state().preferences; }
  audio_engine::AudioEngineHandle& audio() override { return app_.state().audio_tx; }
  bool english() override { return app_.state().ui_locale_en.load(); }
  void emit(std::string_view event, const json::Value& payload) override { (void)app_.emit(event, payload); }
  support::Result<user_settings::StoredUserPreferences> commit_preferences(
      const user_settings::PreferencesChange& change) override {
    return commit_and_tell_pages(app_, change);
  }
  // The lib:: qualifier is needed: inside the class the plain name finds this member, which takes
  // no argument.
  std::optional<std::int32_t> recorded_external_pid() override { return lib::recorded_external_pid(app_); }

 private:
  AppHandle app_;
};

}  // namespace

MagicHostPtr magic_host(const AppHandle& app) { return std::make_shared<ShellMagicHost>(app); }

}  // namespace kivo::lib
