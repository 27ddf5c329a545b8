/*
 * Table-driven checks of shortcut labels, keyword-based role guessing, the built-in role list and
 * the JSON of the idle state. The inputs are literals and the expected values are exact, so a
 * reordered role, a retitled one or a renamed JSON key fails here. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "prompt/expert_roles.hpp"
#include "magic/state_payload.hpp"

namespace {

using namespace kivo::magic_optimizer;

// The keys the desktop registers for the accelerator, by the names its keyboard prints.
TEST(FormatShortcutDisplay, Table) {
  // Blank parts are dropped, so the doubled plus in "Control++Command+a" leaves three parts. When
  // no part is left, as for "+" or "", the result falls back to Alt+E.
  const std::pair<const char*, const char*> cases[] = {
      {"Alt+E", "Alt+E"},          {"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"}, {" ctrl + space ", "Ctrl+Space"},
      {"+", "Alt+E"},              {"", "Alt+E"},                         {"Option+Super+f1", "Alt+Super+F1"},
      {"Control++Command+a", "Ctrl+Super+A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_shortcut_display(in), out) << in;
}

TEST(InferSmartRolePreview, FirstMatchingGroupWins) {
  struct Case {
    const char* input;
    const char* id;
  };
  // The first row mentions both a bug and a poster, and the software role must win, so the order
  // of the keyword groups matters. The last row matches no group and gets the general role.
  const Case cases[] = {
      {"修一下这个 bug，然后做张海报", "software_architect"},
      {"帮我写一份年度工作总结", "official_document"},
      {"用可灵做一段跟拍镜头", "video_generator"},
      {"画一张赛博朋克城市夜景", "image_generator"},
      {"--ar 16:9 a cat", "image_generator"},
      {"Write the PRD for onboarding", "product_manager"},
      {"debug my flow", "software_architect"},  // keywords match inside words
      {"小红书标题", "copywriting_strategist"},
      {"Design a LOGO", "visual_director"},
      {"做个竞品调研", "research_analyst"},
      {"今天晚饭吃什么", "general_structurer"},
  };
  for (const auto& c : cases) EXPECT_EQ(infer_smart_role_preview(c.input, false).role_id, c.id) << c.input;
  // The flag changes only the title of the fallback; the id stays the same in both languages.
  EXPECT_EQ(infer_smart_role_preview("nothing here", false), (SmartRolePreview{"general_structurer", "通用结构化"}));
  EXPECT_EQ(infer_smart_role_preview("nothing here", true), (SmartRolePreview{"general_structurer", "Prompt Architect"}));
}

TEST(BuiltinRoles, CandidatesFollowTableOrderAndLanguage) {
  const auto zh = builtin_candidates(false);
  const auto en = builtin_candidates(true);
  // ASSERT rather than EXPECT, because indexing zh[5] in a shorter list would be undefined.
  ASSERT_EQ(zh.size(), 9u);
  EXPECT_EQ(zh.front().id, "software_architect");
  EXPECT_EQ(zh.back().id, "general_structurer");
  EXPECT_EQ(zh[5].title, "资深 AI 绘图提示词架构师与商业摄影指导");
  EXPECT_EQ(en[5].title, "Principal AI Image Prompt Architect & Photography Director");
  EXPECT_EQ(en[5].spec, zh[5].spec);  // specifications stay Chinese
  EXPECT_EQ(find_builtin_role("nope"), nullptr);
}

TEST(MagicStatePayload, IdleWritesEveryKey) {
  // Compared as text, so key order counts and unset fields must appear as null instead of being
  // left out.
  EXPECT_EQ(kivo::json::to_string(MagicStatePayload::idle("Alt+E")),
            R"({"phase":"idle","shortcutLabel":"Alt+E","targetApp":null,"matchedRoleTitle":null,"bubbleText":null,)"
            R"("canConfirmConsent":false,"canTriggerCast":false,"canCancel":false,"canUndo":false,"canMuteApp":false})");
}

}  // namespace
