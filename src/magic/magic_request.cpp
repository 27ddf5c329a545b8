/*
 * Turns stored preferences and the user's input into one optimize request, or into a message for
 * the user when a key is needed and none is set. The steps depend on each other: the provider is
 * settled first because the key check reads its base URL, and the role before the thinking mode
 * because the default mode depends on the role id. Missing or mistyped model settings fall back to
 * defaults.
 */
#include "magic/magic_request.hpp"

#include "prompt/client_profile.hpp"
#include "prompt/expert_roles.hpp"
#include "prompt/model_defaults.hpp"
#include "support/unicode.hpp"

namespace kivo::magic_optimizer {
namespace {

std::string member_text(const json::Value& object, std::string_view key) {
  // Absent, non-string and non-object cases all give an empty string, so a null settings value
  // reads like one with nothing filled in.
  if (!object.is_object()) return {};
  const json::Value* v = object.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

std::string trimmed(std::string_view s) { return std::string(support::trim_white_space(s)); }

bool blank(std::string_view s) { return support::trim_white_space(s).empty(); }

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::variant<BuiltRequest, std::string> build_optimize_request_from_prefs(std::string_view input,
                                                                           const MagicRequestPrefs& prefs,
                                                                           bool english) {
  const json::Value* settings_ptr =
      prefs.client_profile.is_object() ? prefs.client_profile.find("modelSettings") : nullptr;
  const json::Value settings = settings_ptr ? *settings_ptr : json::Value();
  BuiltRequest built;
  auto& req = built.request;
  // Anything but exactly "custom", missing settings included, takes the hosted branch.
  if (member_text(settings, "providerMode") == "custom") {
    const std::string base = member_text(settings, "customBaseUrl");
    req.apiBaseUrl = blank(base) ? std::string(kCustomDefaultBaseUrl) : base;
    req.apiKey = trimmed(member_text(settings, "customApiKey"));
    const std::string model = member_text(settings, "customModelName");
    req.modelName = blank(model) ? std::string(kCustomDefaultModel) : model;
  } else {
    req.apiKey = trimmed(member_text(settings, "deepseekApiKey"));
    const std::string model = member_text(settings, "deepseekModel");
    req.modelName = blank(model) ? std::string(kCastHostedModel) : model;
    req.apiBaseUrl = std::string(prompt_engine::kHostedBaseUrl);
  }
  if (req.apiKey.empty()) {
    const std::string lower = ascii_lower(req.apiBaseUrl);
    if (lower.find("localhost") == std::string::npos && lower.find("127.0.0.1") == std::string::npos)
      return std::string(english ? "✦ Please click Kivo → Settings to configure your API Key first"
                                 : "✦ 请先点击Kivo打开设置，填写模型 API Key 后即可施法");
    req.apiKey = "ollama";
  }

  req.candidateRoles = builtin_candidates(english);
  // The roles the panel offers, with the title and guideline the panel would send for them.
  const auto personas = prompt_engine::read_custom_roles(prefs.client_profile, english);
  for (const auto& p : personas) req.candidateRoles.push_back({p.id, p.title, p.spec});

  const std::string role = trimmed(prefs.default_role);
  const prompt_engine::CustomRole* persona = nullptr;
  // There is no break, so among personas with the same id the last one wins.
  for (const auto& p : personas)
    if (p.id == role) persona = &p;
  // A built-in role wins over a persona with the same id. An empty role, "auto" or an id found in
  // neither list ends in the inference branch.
  if (const BuiltinRoleDef* builtin = role.empty() || role == "auto" ? nullptr : find_builtin_role(role)) {
    req.roleId = std::string(builtin->id);
    built.preview_title = std::string(english ? builtin->label_en : builtin->label_zh);
    req.roleTitle = std::string(english ? builtin->title_en : builtin->title_zh);
    req.roleSystemSpec = std::string(builtin->spec_zh);
    req.isAutoRole = false;
  } else if (persona && role != "auto") {
    req.roleId = persona->id;
    built.preview_title = persona->label;
    req.roleTitle = persona->title;
    req.roleSystemSpec = persona->spec;
    req.isAutoRole = false;
  } else {
    // Only the id and the preview title come from the inference; the role title and spec are not
    // set here.
    const SmartRolePreview preview = infer_smart_role_preview(input, english);
    req.roleId = std::string(preview.role_id);
    built.preview_title = std::string(preview.label);
    req.isAutoRole = true;
  }

  if (prefs.thinking_mode == "deep" || prefs.thinking_mode == "direct") {
    req.thinkingMode = prefs.thinking_mode;
  } else {
    // Without an explicit mode, "deep" needs both one of these roles and 28 characters after
    // trimming: a software_architect input of 27 stays "direct".
    const bool deep_role =
        req.roleId == "product_manager" || req.roleId == "research_analyst" || req.roleId == "software_architect";
    req.thinkingMode = deep_role && support::char_count(support::trim_white_space(input)) >= 28 ? "deep" : "direct";
  }
  req.triageMode = prefs.triage_mode;
  const json::Value* locale = prefs.client_profile.is_object() ? prefs.client_profile.find("locale") : nullptr;
  req.uiLocale = english ? "en" : (locale && locale->is_string() ? locale->as_string() : "zh-CN");
  req.rawInput = std::string(input);
  return built;
}

}  // namespace kivo::magic_optimizer
