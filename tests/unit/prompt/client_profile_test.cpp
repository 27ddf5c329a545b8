/*
 * Checks how the saved client profile is read: which model connection it selects and which custom
 * roles it yields. Both readers take parsed JSON, tolerate values of the wrong type and fall back
 * or skip entries instead of failing.
 */
#include <gtest/gtest.h>

#include "prompt/client_profile.hpp"
#include "support/json.hpp"

namespace kivo::prompt_engine {
namespace {

// Dereferences the parse result unchecked, so the text passed in must be valid JSON.
json::Value profile(const char* text) { return *json::parse(text); }

TEST(ClientModel, HostedUsesTheSharedEndpointAndModel) {
  // Hosted mode takes only the key from the profile, trimmed. The stored deepseekModel and the
  // custom fields are ignored.
  auto m = resolve_client_model(profile(R"({"modelSettings":{"providerMode":"deepseek","deepseekApiKey":" sk ",
    "deepseekModel":"some-other-model","customBaseUrl":"http://x","customApiKey":"ck"}})"));
  EXPECT_FALSE(m.custom);
  EXPECT_EQ(m.api_base_url, "https://api.deepseek.com");
  EXPECT_EQ(m.model_name, "deepseek-flash");
  EXPECT_EQ(m.api_key, "sk");
  EXPECT_TRUE(m.complete);
}

TEST(ClientModel, CustomNeedsAllThreeFields) {
  auto m = resolve_client_model(profile(
      R"({"modelSettings":{"providerMode":"custom","customBaseUrl":" http://127.0.0.1:1/v1 ","customModelName":"m","customApiKey":"k"}})"));
  EXPECT_TRUE(m.custom);
  EXPECT_EQ(m.api_base_url, "http://127.0.0.1:1/v1");
  EXPECT_TRUE(m.complete);
  EXPECT_FALSE(resolve_client_model(profile(R"({"modelSettings":{"providerMode":"custom","customBaseUrl":"u","customApiKey":"k"}})")).complete);
  // Anything unreadable is the hosted provider without a key.
  for (const char* odd : {"null", "[]", R"({"modelSettings":7})", R"({"modelSettings":{"providerMode":"CUSTOM","deepseekApiKey":5}})"}) {
    auto fallback = resolve_client_model(profile(odd));
    EXPECT_FALSE(fallback.custom) << odd;
    EXPECT_FALSE(fallback.complete) << odd;
  }
}

TEST(CustomRoles, ReadsThePanelsFieldsInTheLocale) {
  auto p = profile(R"({"customPersonas":[
    {"id":"custom_1","labelZh":"法务顾问","labelEn":"Legal","roleTitleZh":"法务顾问","roleTitleEn":"Legal Advisor",
     "roleSystemSpecZh":"审查","roleSystemSpecEn":"Review","customRules":"审查合同风险","keywords":["法务"," 合同 ",3,""]},
    {"id":"custom_2","roleTitleZh":"写作","roleSystemSpecZh":"只有中文规范"}
  ]})");
  auto en = read_custom_roles(p, true);
  ASSERT_EQ(en.size(), 2u);
  EXPECT_EQ(en[0].id, "custom_1");
  EXPECT_EQ(en[0].label, "Legal");
  EXPECT_EQ(en[0].title, "Legal Advisor");
  // customRules wins over roleSystemSpecEn: "Review" is dropped, and the rules are wrapped in a
  // sentence that names the title.
  EXPECT_EQ(en[0].spec, "Assign the target AI the role of \"Legal Advisor\" and apply these domain optimization guidelines: 审查合同风险");
  // Entries are trimmed, and the number and the empty string are dropped.
  EXPECT_EQ(en[0].keywords, (std::vector<std::string>{"法务", "合同"}));
  // custom_2 has no English text and no label, so the title falls back to the Chinese one, the
  // label to the title, and the spec is used unwrapped.
  EXPECT_EQ(en[1].title, "写作");
  EXPECT_EQ(en[1].label, "写作");
  EXPECT_EQ(en[1].spec, "只有中文规范");

  auto zh = read_custom_roles(p, false);
  EXPECT_EQ(zh[0].title, "法务顾问");
  EXPECT_EQ(zh[0].spec, "赋予目标 AI「法务顾问」的专业角色设定，并严格遵循以下专属优化准则重构提示词：审查合同风险");
}

TEST(CustomRoles, SkipsEntriesWithoutIdOrTitleAndRepeatedIds) {
  // In order: not an object, blank id, neither title nor label, kept with its label as the title,
  // and a repeat of c2. The first entry with an id wins.
  auto roles = read_custom_roles(profile(R"({"customPersonas":[
    "x", {"id":"  ","roleTitleZh":"a"}, {"id":"c1"}, {"id":"c2","labelZh":"标签"}, {"id":"c2","roleTitleZh":"dup"}
  ]})"), false);
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0].id, "c2");
  EXPECT_EQ(roles[0].title, "标签");
  EXPECT_TRUE(read_custom_roles(profile(R"({"customPersonas":{}})"), false).empty());
  EXPECT_TRUE(read_custom_roles(profile("null"), true).empty());
}

}  // namespace
}  // namespace kivo::prompt_engine
