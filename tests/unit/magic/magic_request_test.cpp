// The request a magic cast builds from the stored settings, above all the expert it asks for.
#include <gtest/gtest.h>

#include "magic/magic_request.hpp"
#include "support/json.hpp"

namespace kivo::magic_optimizer {
namespace {

// A custom role exactly as the panel's role editor stores it in the client profile.
constexpr const char* kPanelRole = R"({"id":"custom_1700000000000","labelZh":"合同审查","labelEn":"Contract Review",
  "roleTitleZh":"合同审查专家","roleTitleEn":"Contract Review Expert","roleSystemSpecZh":"逐条检查违约条款",
  "roleSystemSpecEn":"逐条检查违约条款","customRules":"逐条检查违约条款","accentHex":"#EC4899",
  "keywords":["合同审查"],"isCustom":true})";

MagicRequestPrefs prefs_with(const std::string& role, const std::string& personas) {
  MagicRequestPrefs p;
  p.default_role = role;
  p.thinking_mode = "auto";
  p.triage_mode = "auto";
  p.client_profile = *json::parse(R"({"modelSettings":{"providerMode":"deepseek","deepseekApiKey":"sk-test"},)"
                                  R"("customPersonas":[)" + personas + "]}");
  return p;
}

BuiltRequest build(const MagicRequestPrefs& prefs, bool english) {
  auto built = build_optimize_request_from_prefs("review this supplier contract for me please", prefs, english);
  EXPECT_TRUE(std::holds_alternative<BuiltRequest>(built)) << std::get<std::string>(built);
  return std::get<BuiltRequest>(std::move(built));
}

TEST(MagicRequest, ACustomRoleFromThePanelIsTheFixedExpertWithItsTitleAndRules) {
  const auto prefs = prefs_with("custom_1700000000000", kPanelRole);
  const auto en = build(prefs, true);
  EXPECT_FALSE(en.request.isAutoRole);
  EXPECT_EQ(en.request.roleId, "custom_1700000000000");
  EXPECT_EQ(en.preview_title, "Contract Review");
  EXPECT_EQ(en.request.roleTitle, "Contract Review Expert");
  // The guideline the panel sends for the same role.
  EXPECT_EQ(en.request.roleSystemSpec,
            "Assign the target AI the role of \"Contract Review Expert\" and apply these domain optimization "
            "guidelines: 逐条检查违约条款");
  ASSERT_FALSE(en.request.candidateRoles.empty());
  EXPECT_EQ(en.request.candidateRoles.back().id, "custom_1700000000000");
  EXPECT_EQ(en.request.candidateRoles.back().title, "Contract Review Expert");

  const auto zh = build(prefs, false);
  EXPECT_EQ(zh.preview_title, "合同审查");
  EXPECT_EQ(zh.request.roleTitle, "合同审查专家");
  EXPECT_EQ(zh.request.roleSystemSpec, "赋予目标 AI「合同审查专家」的专业角色设定，并严格遵循以下专属优化准则重构提示词：逐条检查违约条款");
}

TEST(MagicRequest, PlainPersonaFormStillWorksAndUnknownRolesFallBackToAuto) {
  const auto plain = build(prefs_with("p1", R"({"id":"p1","name":"Editor","roleTitle":"Copy Editor","systemPrompt":"Tighten."})"),
                           true);
  EXPECT_EQ(plain.request.roleId, "p1");
  EXPECT_EQ(plain.preview_title, "Editor");
  EXPECT_EQ(plain.request.roleTitle, "Copy Editor");
  EXPECT_EQ(plain.request.roleSystemSpec, "Tighten.");

  for (const char* role : {"custom_missing", "auto", ""}) {
    const auto automatic = build(prefs_with(role, kPanelRole), true);
    EXPECT_TRUE(automatic.request.isAutoRole) << role;
    EXPECT_TRUE(automatic.request.roleTitle.empty()) << role;
    // The custom role stays a candidate the model may choose.
    EXPECT_EQ(automatic.request.candidateRoles.back().id, "custom_1700000000000") << role;
  }
}

// The hosted provider's model: the one the settings name, else the cast's own default (the
// panel's default model is a different one and is not what a cast asks for).
TEST(MagicRequest, HostedProviderUsesTheNamedModelElseDeepseekChat) {
  const struct {
    const char* settings;
    const char* model;
  } cases[] = {
      {R"({"providerMode":"deepseek","deepseekApiKey":"sk-test"})", "deepseek-chat"},
      {R"({"providerMode":"deepseek","deepseekApiKey":"sk-test","deepseekModel":"  "})", "deepseek-chat"},
      {R"({"providerMode":"deepseek","deepseekApiKey":"sk-test","deepseekModel":7})", "deepseek-chat"},
      {R"({"providerMode":"deepseek","deepseekApiKey":"sk-test","deepseekModel":" deepseek-reasoner"})",
       " deepseek-reasoner"},
      {R"({"providerMode":"anything","deepseekApiKey":"sk-test"})", "deepseek-chat"},
  };
  for (const auto& c : cases) {
    MagicRequestPrefs prefs = prefs_with("auto", "");
    prefs.client_profile = *json::parse(std::string(R"({"modelSettings":)") + c.settings + "}");
    const auto built = build(prefs, false);
    EXPECT_EQ(built.request.modelName, c.model) << c.settings;
    EXPECT_EQ(built.request.apiBaseUrl, "https://api.deepseek.com") << c.settings;
  }
}

}  // namespace
}  // namespace kivo::magic_optimizer
