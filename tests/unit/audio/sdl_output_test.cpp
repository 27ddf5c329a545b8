// The SDL2 device on its dummy driver: players decode, mix and reach the device callback.
#ifdef KIVO_HAVE_SDL_AUDIO
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/audio_sdl_library.hpp"
#include "platform/linux/audio_sdl_output.hpp"
#include "test_support.hpp"
#include "eventually.hpp"

using kivo::platform::linux_desktop::SdlAudioLibrary;
using kivo::platform::linux_desktop::SdlAudioOutput;
using namespace std::chrono_literals;

TEST(SdlAudioOutput, PlayedClipsReachTheDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto opened = SdlAudioOutput::open(256);
  ASSERT_TRUE(opened.output) << opened.error;
  auto& out = *opened.output;
  ASSERT_TRUE(out.open_now());
  EXPECT_GT(out.sample_rate(), 0u);
  EXPECT_GT(out.period_frames(), 0u);

  EXPECT_FALSE(out.create_player({}, false).player);
  auto player = out.create_player(kivo::audio_test::sine_wav(440, 200), true).player;
  ASSERT_TRUE(player);
  EXPECT_FALSE(player->is_playing());

  out.arm_onset_probe();
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(out.onset());  // silence is not an onset
  player->set_volume(0.5f);
  player->set_rate(1.2f);
  player->set_current_time(0.0);
  const auto sent = std::chrono::steady_clock::now();
  player->play();
  EXPECT_TRUE(player->is_playing());
  (void)kivo::testing::eventually([&] { return out.onset(); });
  ASSERT_TRUE(out.onset());
  EXPECT_GE(*out.onset(), sent);
}

// Nothing playing: the device closes after the silence and its thread stops waking; the next
// sound opens it again and is heard.
TEST(SdlAudioOutput, SleepsAfterSilenceAndWakesForTheNextSound) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto opened = SdlAudioOutput::open(256, 150ms);
  ASSERT_TRUE(opened.output) << opened.error;
  auto& out = *opened.output;
  ASSERT_TRUE(out.open_now());
  auto player = out.create_player(kivo::audio_test::sine_wav(440, 50), false).player;
  ASSERT_TRUE(player);
  player->play();
  (void)kivo::testing::eventually([&] { return !out.device_open(); });
  ASSERT_FALSE(out.device_open()) << "still open long after the silence";
  const auto periods = out.periods_rendered();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(out.periods_rendered(), periods) << "the device thread kept waking while asleep";

  out.arm_onset_probe();
  player->play();
  EXPECT_TRUE(out.device_open());
  (void)kivo::testing::eventually([&] { return out.onset(); });
  EXPECT_TRUE(out.onset());
}
// Start-up opens nothing: the first sound opens the device and is heard from its beginning.
TEST(SdlAudioOutput, TheFirstSoundOpensTheDeviceAndIsHeard) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto opened = SdlAudioOutput::open(256);
  ASSERT_TRUE(opened.output) << opened.error;
  auto& out = *opened.output;
  auto player = out.create_player(kivo::audio_test::sine_wav(440, 200), false).player;
  ASSERT_TRUE(player);
  EXPECT_FALSE(out.device_open());
  EXPECT_EQ(out.periods_rendered(), 0u);

  out.arm_onset_probe();
  const auto sent = std::chrono::steady_clock::now();
  player->play();
  EXPECT_TRUE(out.device_open());
  (void)kivo::testing::eventually([&] { return out.onset(); });
  ASSERT_TRUE(out.onset()) << "the first sound was lost";
  EXPECT_GE(*out.onset(), sent);
}

// The voices of one clip (a piano note has three) hold its samples once, 16 bits each, and still
// play on their own; a clip that cannot be decoded gives one failure per asked-for player.
TEST(SdlAudioOutput, VoicesOfOneClipShareItsSamples) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto opened = SdlAudioOutput::open(256);
  ASSERT_TRUE(opened.output) << opened.error;
  auto& out = *opened.output;
  const auto wav = kivo::audio_test::sine_wav(440, 400);
  auto made = out.create_players(wav, true, 3);
  ASSERT_EQ(made.size(), 3u);
  for (const auto& m : made) ASSERT_TRUE(m.player) << m.error;
  EXPECT_EQ(out.decoded_bytes(), wav.size() - 44);
  (void)out.create_player(wav, false);
  EXPECT_EQ(out.decoded_bytes(), 2 * (wav.size() - 44));

  made[0].player->set_current_time(0.3);
  made[0].player->play();
  made[1].player->play();
  EXPECT_TRUE(made[0].player->is_playing());
  EXPECT_TRUE(made[1].player->is_playing());
  EXPECT_FALSE(made[2].player->is_playing());

  auto broken = out.create_players(std::vector<std::uint8_t>(64, 0), false, 2);
  ASSERT_EQ(broken.size(), 2u);
  for (const auto& b : broken) {
    EXPECT_FALSE(b.player);
    EXPECT_FALSE(b.error.empty());
  }
}

// SDL's ALSA driver polls for devices on a thread of its own while it is initialised; an output
// that could not open a device (no sound card) must not keep it running all day.
TEST(SdlAudioOutput, AFailedAlsaOpenLeavesNoDriverThreadBehind) {
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  auto opened = SdlAudioOutput::open(256);
  ASSERT_TRUE(opened.output) << opened.error;
  if (opened.output->open_now()) GTEST_SKIP() << "this machine has an ALSA device";
  auto driver_threads = [] {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      n += name.rfind("SDLHotplug", 0) == 0;
    }
    return n;
  };
  EXPECT_EQ(driver_threads(), 0);
}

// SDL2 is loaded when the first sound needs it: a library that is missing or is not SDL2 leaves
// the program silent with a reason, and the real one gives every entry point.
TEST(SdlAudioLibrary, LoadsEveryEntryPointOrSaysWhyNot) {
  std::string error;
  const SdlAudioLibrary* lib = SdlAudioLibrary::get(&error);
  ASSERT_TRUE(lib) << error;
  for (bool present : {lib->init_subsystem != nullptr, lib->quit_subsystem != nullptr, lib->get_error != nullptr,
                       lib->open_audio_device != nullptr, lib->pause_audio_device != nullptr,
                       lib->close_audio_device != nullptr, lib->current_audio_driver != nullptr})
    EXPECT_TRUE(present);

  struct Case {
    const char* file;
    const char* said;
  } cases[] = {{"libkivo-no-such-sdl.so.0", "cannot load libkivo-no-such-sdl.so.0"},
               {"libm.so.6", "SDL_InitSubSystem is missing"}};
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(SdlAudioLibrary::load_from(c.file, &why), nullptr) << c.file;
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
}
#endif
