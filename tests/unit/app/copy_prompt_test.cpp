#include <gtest/gtest.h>

#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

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

}  // namespace
}  // namespace kivo::lib
