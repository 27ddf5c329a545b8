#include <gtest/gtest.h>

#include "app/loop/activity_loop.hpp"
#include "app/loop/event_forwarder.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;

class CopyPrompt : public testing::WindowFixture {
 protected:
  std::shared_ptr<platform::sim::RecordingReply> copy(const json::Value& text) {
    return started->invoke("copy_prompt_to_clipboard", json::Value::object({{"text", text}}), "optimizer");
  }
};

TEST_F(CopyPrompt, CopiesTheTextAsGivenAndChimes) {
  EXPECT_TRUE(copy(json::Value(" a \nb "))->value()->is_null());
  EXPECT_EQ(desktop().pasteboard.read_text(), " a \nb ");
  EXPECT_EQ(cues(), std::vector{audio_engine::ClipCue::PromptCopied});
}

TEST_F(CopyPrompt, RefusesBlankTextAndPassesTheWritersFailure) {
  desktop().pasteboard.external_copy("theirs");
  EXPECT_EQ(copy(json::Value(" \n\t "))->error(), "复制内容为空");
  EXPECT_EQ(copy(json::Value(std::string("a\0b", 3)))->error(), "剪贴板文本包含非法空字符");
  desktop().pasteboard.set_write_result(platform::PasteboardWrite::Refused);
  EXPECT_EQ(copy(json::Value("text"))->error(), "写入系统剪贴板失败");
  EXPECT_EQ(desktop().pasteboard.read_text(), "theirs");
  EXPECT_TRUE(cues().empty());
  EXPECT_NE(copy(json::Value(3))->error(), std::nullopt);
}

// The companion watches the clipboard for the user's copies; the panel's own copy is not one, so
// the sample after it does not say a copy just happened (a user's copy right after still does).
TEST_F(CopyPrompt, TheNextSampleDoesNotTakeThePanelsCopyForTheUsers) {
  state().activity.lock()->store_companion_enabled(true);
  companion_activity::ActivityLoop loop(app(), started->startup.outbox);
  // Ticks until the next activity snapshot (the one that looks at the clipboard) reaches the page.
  auto next_sample = [&] {
    desktop().bridge.clear_emitted();
    for (int i = 0; i < 400; ++i) {
      desktop().manual_clock()->advance(8ms);
      loop.tick();
      companion_activity::MagicLoopHooks no_magic;
      companion_activity::drain_pet_mailbox(app(), *started->startup.outbox, no_magic);
      run();
      const auto snapshots = events("kivo://activity-tick");
      if (!snapshots.empty()) return snapshots.back();
    }
    return std::string("no snapshot");
  };
  const std::string copied = R"("clipboardJustCopied":true)";
  (void)next_sample();  // sensing starts and the clipboard's count is taken
  ASSERT_TRUE(state().activity.lock()->sensing_active());
  EXPECT_EQ(next_sample().find(copied), std::string::npos);

  ASSERT_TRUE(copy(json::Value("an optimized prompt"))->value()->is_null());
  ASSERT_EQ(desktop().pasteboard.read_text(), "an optimized prompt");
  const std::string after_panel = next_sample();
  EXPECT_NE(after_panel.find(R"("clipboardJustCopied":false)"), std::string::npos) << after_panel;

  // Past the panel's mark, a copy of the user's own is reported as before.
  advance(2s);
  (void)next_sample();
  desktop().pasteboard.external_copy("the user's copy");
  EXPECT_NE(next_sample().find(copied), std::string::npos);
}

}  // namespace
}  // namespace kivo::lib
