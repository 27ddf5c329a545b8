/*
 * Reads model settings and custom roles from a JSON profile without assuming its shape. The small
 * helpers turn a missing or wrongly typed member into null or an empty string, so the public
 * functions need few checks of their own. Role texts go through ordered key lists that put the
 * requested language first and fall back to the other.
 */
#include "prompt/client_profile.hpp"

#include <set>

#include "prompt/model_defaults.hpp"
#include "support/unicode.hpp"

namespace kivo::prompt_engine {
namespace {

// Accepts a null object, so lookups can be chained: without "modelSettings", each field read from
// it comes out empty.
const json::Value* member(const json::Value* object, std::string_view key) {
  return object && object->is_object() ? object->find(key) : nullptr;
}

std::string text_of(const json::Value* object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value && value->is_string() ? value->as_string() : std::string();
}

std::string trimmed(const json::Value* object, std::string_view key) {
  return std::string(support::trim_white_space(text_of(object, key)));
}

// The first non-blank of the named members, trimmed.
std::string first_present(const json::Value& object, std::initializer_list<std::string_view> keys) {
  // The order of the keys is the priority; a member holding only spaces is passed over like a
  // missing one.
  for (std::string_view key : keys) {
    std::string value = trimmed(&object, key);
    if (!value.empty()) return value;
  }
  return {};
}

std::string spec_of(const json::Value& role, const std::string& title, bool english) {
  // Custom rules win over every stored spec and are wrapped in a sentence naming the role. Without
  // them the stored text is used as it is, and it may be empty.
  const std::string rules = trimmed(&role, "customRules");
  if (!rules.empty()) {
    if (english)
      return "Assign the target AI the role of \"" + title + "\" and apply these domain optimization guidelines: " + rules;
    return "赋予目标 AI「" + title + "」的专业角色设定，并严格遵循以下专属优化准则重构提示词：" + rules;
  }
  return english ? first_present(role, {"roleSystemSpecEn", "roleSystemSpecZh", "systemPrompt"})
                 : first_present(role, {"roleSystemSpecZh", "roleSystemSpecEn", "systemPrompt"});
}

}  // namespace

ClientModel resolve_client_model(const json::Value& client_profile) {
  const json::Value* settings = member(&client_profile, "modelSettings");
  ClientModel out;
  // The match is exact, so a missing mode or "Custom" selects the hosted provider.
  out.custom = text_of(settings, "providerMode") == "custom";
  if (out.custom) {
    out.api_base_url = trimmed(settings, "customBaseUrl");
    out.model_name = trimmed(settings, "customModelName");
    out.api_key = trimmed(settings, "customApiKey");
    // A partly filled custom endpoint stays incomplete; it does not fall back to the hosted one.
    out.complete = !out.api_base_url.empty() && !out.model_name.empty() && !out.api_key.empty();
  } else {
    out.api_base_url = std::string(kHostedBaseUrl);
    out.model_name = std::string(kHostedModel);
    out.api_key = trimmed(settings, "deepseekApiKey");
    out.complete = !out.api_key.empty();
  }
  return out;
}

std::string stored_api_key(const json::Value& client_profile, std::string_view name) {
  // Just these two names are looked up, so a caller cannot read other settings through this
  // function.
  if (name != "customApiKey" && name != "deepseekApiKey") return {};
  return trimmed(member(&client_profile, "modelSettings"), name);
}

std::vector<CustomRole> read_custom_roles(const json::Value& client_profile, bool english) {
  std::vector<CustomRole> roles;
  const json::Value* list = member(&client_profile, "customPersonas");
  if (!list || !list->is_array()) return roles;
  std::set<std::string> seen;
  for (const json::Value& entry : list->as_array()) {
    if (!entry.is_object()) continue;
    CustomRole role;
    role.id = trimmed(&entry, "id");
    role.title = english ? first_present(entry, {"roleTitleEn", "roleTitleZh", "roleTitle", "labelEn", "labelZh", "name"})
                         : first_present(entry, {"roleTitleZh", "roleTitleEn", "roleTitle", "labelZh", "labelEn", "name"});
    // The id is recorded only after both blank checks pass, so an entry without a title does not
    // block a later valid one with the same id.
    if (role.id.empty() || role.title.empty() || !seen.insert(role.id).second) continue;
    role.label = english ? first_present(entry, {"labelEn", "labelZh", "name"})
                         : first_present(entry, {"labelZh", "labelEn", "name"});
    // Entries titled only by "roleTitle" or its language variants have no label of their own.
    if (role.label.empty()) role.label = role.title;
    role.spec = spec_of(entry, role.title, english);
    // Keywords are optional: a missing list leaves the role valid, and non-string or blank words
    // are dropped while repeats are kept.
    if (const json::Value* words = member(&entry, "keywords"); words && words->is_array())
      for (const json::Value& word : words->as_array())
        if (word.is_string() && !support::trim_white_space(word.as_string()).empty())
          role.keywords.emplace_back(support::trim_white_space(word.as_string()));
    roles.push_back(std::move(role));
  }
  return roles;
}

}  // namespace kivo::prompt_engine
