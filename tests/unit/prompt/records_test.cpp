/*
 * Checks how an optimize request is read from JSON and how a stream chunk is written back out.
 * Reading covers defaults, errors that name the problem, and a positional array form; writing
 * covers key order and which unset fields are left out. The tests that look into a parsed request
 * first assert that parsing succeeded, since the fields exist only then.
 */
#include <gtest/gtest.h>

#include "prompt/optimize_request.hpp"

namespace {

using namespace kivo::prompt_engine;
namespace json = kivo::json;

// Leaves out roleId, thinkingMode, triageMode and the candidate's spec so that their defaults
// show, and adds an unknown key that must be ignored. Two failure cases below edit this text by
// searching for exact substrings, so changing its wording can break them.
const char* kFullRequest = R"({"rawInput":"hi","isAutoRole":true,"roleTitle":"T","roleSystemSpec":"S",
  "candidateRoles":[{"id":"a","title":"A"}],"uiLocale":"en","apiBaseUrl":"u","apiKey":"k","modelName":"m","extra":1})";

TEST(OptimizeRequestRecord, DefaultsForOptionalKeys) {
  auto r = json::read<OptimizeRequest>(kFullRequest);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->roleId, "");
  EXPECT_EQ(r->thinkingMode, "direct");
  EXPECT_EQ(r->triageMode, "auto");
  ASSERT_EQ(r->candidateRoles.size(), 1u);
  EXPECT_EQ(r->candidateRoles[0].spec, "");
}

TEST(OptimizeRequestRecord, RejectsMissingAndMistypedKeysByName) {
  // Only candidateRoles is a required key missing here; roleId and both modes are absent too but
  // have defaults, so the error must name the roles.
  auto missing = json::read<OptimizeRequest>(R"({"rawInput":"x","isAutoRole":false,"roleTitle":"","roleSystemSpec":"",
    "uiLocale":"","apiBaseUrl":"","apiKey":"","modelName":""})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("`candidateRoles`"), std::string::npos);

  // Swaps the four characters of the first true, the value of isAutoRole, for a quoted string.
  // Text is not converted to a boolean.
  auto mistyped = json::read<OptimizeRequest>(std::string(kFullRequest).replace(std::string(kFullRequest).find("true"), 4, "\"yes\""));
  ASSERT_FALSE(mistyped.ok());
  EXPECT_NE(mistyped.error().message.find("expected a boolean"), std::string::npos);

  // The 11 characters of the title entry become a spec entry, so the candidate is still valid JSON
  // but lacks its required title.
  auto no_title = json::read<OptimizeRequest>(std::string(kFullRequest).replace(
      std::string(kFullRequest).find("\"title\":\"A\""), 11, "\"spec\":\"s\""));
  ASSERT_FALSE(no_title.ok());
  EXPECT_NE(no_title.error().message.find("`title`"), std::string::npos);

  auto empty_roles = json::read<OptimizeRequest>(R"({"rawInput":"","isAutoRole":false,"roleTitle":"","roleSystemSpec":"",
    "candidateRoles":[],"uiLocale":"","apiBaseUrl":"","apiKey":"","modelName":""})");
  EXPECT_TRUE(empty_roles.ok());
}

TEST(OptimizeRequestRecord, AcceptsTheArrayForm) {
  // In array form the position decides the field, and the three optional keys sit in third to
  // fifth place. The nested role has two elements, so its trailing spec may be left off.
  auto r = json::read<OptimizeRequest>(
      R"(["raw",false,"image_generator","deep","on","Title","Spec",[["id","title"]],"zh-CN","url","key","model"])");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->roleId, "image_generator");
  EXPECT_EQ(r->triageMode, "on");
  EXPECT_EQ(r->candidateRoles[0].title, "title");
  EXPECT_EQ(r->modelName, "model");
}

TEST(OptimizeStreamChunkRecord, WritesKeysInOrderAndOmitsUnsetTail) {
  OptimizeStreamChunk plain;
  plain.delta = "片段";
  EXPECT_EQ(json::to_string(plain),
            R"({"delta":"片段","done":false,"error":null,"matchedRoleId":null,"matchedRoleTitle":null})");

  OptimizeStreamChunk final_chunk;
  final_chunk.done = true;
  // A flag set to false is still written; only an unset one is omitted. The first five keys appear
  // even when they are unset, as null or as their default.
  final_chunk.triageTriggered = false;
  EXPECT_EQ(json::to_string(final_chunk),
            R"({"delta":"","done":true,"error":null,"matchedRoleId":null,"matchedRoleTitle":null,"triageTriggered":false})");

  OptimizeStreamChunk full;
  full.matchedRoleId = "a";
  full.matchedRoleTitle = "A";
  full.triageTriggered = true;
  full.triageIntent = "i";
  full.triageAmbiguities = "q";
  full.missingHardTokens = std::vector<std::string>{"--hd"};
  EXPECT_EQ(json::to_string(full),
            R"({"delta":"","done":false,"error":null,"matchedRoleId":"a","matchedRoleTitle":"A","triageTriggered":true,)"
            R"("triageIntent":"i","triageAmbiguities":"q","missingHardTokens":["--hd"]})");
}

}  // namespace
