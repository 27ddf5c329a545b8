/*
 * Copies chosen settings from one preferences record to another by page field name. Names resolve
 * in two ways: a table pairs some with a typed member copy, while those starting with
 * "clientProfile." are checked against a fixed list and then followed as dotted paths through the
 * profile's JSON. The table is tried first. Checking and copying use the same two lookups, so a
 * name that passes the check is one the copy acts on.
 */
#include "settings/page_fields.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace kivo::user_settings {
namespace {

using Copy = void (*)(StoredUserPreferences& to, const StoredUserPreferences& from);

struct PageField {
  std::string_view name;
  Copy copy;
};

// The lambda captures nothing, so it converts to the plain function pointer Copy and the whole
// table can be constexpr.
#define KIVO_PAGE_FIELD(name, member) \
  PageField { name, [](StoredUserPreferences& to, const StoredUserPreferences& from) { to.member = from.member; } }

constexpr std::array kPageFields{
    KIVO_PAGE_FIELD("autoClearOnOpen", autoClearOnOpen),
    KIVO_PAGE_FIELD("agentBridgeEnabled", agentBridgeEnabled),
    KIVO_PAGE_FIELD("autoPerchEnabled", autoPerchEnabled),
    KIVO_PAGE_FIELD("audio.enabled", audio.enabled),
    KIVO_PAGE_FIELD("audio.typingSoundEnabled", audio.typingSoundEnabled),
    KIVO_PAGE_FIELD("audio.streamSoundEnabled", audio.streamSoundEnabled),
    KIVO_PAGE_FIELD("audio.typingToneMode", audio.typingToneMode),
    KIVO_PAGE_FIELD("audio.pianoPiece", audio.pianoPiece),
    KIVO_PAGE_FIELD("audio.typingVolume", audio.typingVolume),
    KIVO_PAGE_FIELD("audio.interactionVolume", audio.interactionVolume),
    KIVO_PAGE_FIELD("magicOptimize.enabled", magicOptimize.enabled),
    KIVO_PAGE_FIELD("magicOptimize.consentGranted", magicOptimize.consentGranted),
    KIVO_PAGE_FIELD("magicOptimize.idleThresholdSecs", magicOptimize.idleThresholdSecs),
    KIVO_PAGE_FIELD("magicOptimize.shortcut", magicOptimize.shortcut),
    KIVO_PAGE_FIELD("magicOptimize.defaultRole", magicOptimize.defaultRole),
    KIVO_PAGE_FIELD("magicOptimize.thinkingMode", magicOptimize.thinkingMode),
    KIVO_PAGE_FIELD("magicOptimize.triageMode", magicOptimize.triageMode),
    KIVO_PAGE_FIELD("onboarding", onboarding),
    KIVO_PAGE_FIELD("releaseChannel", releaseChannel),
    KIVO_PAGE_FIELD("customUpdateEndpoint", customUpdateEndpoint),
    // The whole profile: a page's first record, made when no file existed.
    KIVO_PAGE_FIELD("clientProfile", clientProfile),
};

#undef KIVO_PAGE_FIELD

// The members of the client profile that pages edit one at a time, so that a page saving one of
// them never writes back its copy of another (a second page may have changed that one meanwhile).
constexpr std::string_view kProfilePrefix = "clientProfile.";
// The size must match the entries: a larger number would leave an empty name at the end, and
// "clientProfile." alone would then be accepted.
constexpr std::array<std::string_view, 9> kProfileMembers{
    "locale",
    "modelSettings.providerMode",
    "modelSettings.deepseekApiKey",
    "modelSettings.customBaseUrl",
    "modelSettings.customModelName",
    "modelSettings.customApiKey",
    "customPersonas",
    "thinkingDepthMap",
    "triageMode",
};

const PageField* find_field(std::string_view name) {
  auto it = std::find_if(kPageFields.begin(), kPageFields.end(), [&](const PageField& f) { return f.name == name; });
  return it == kPageFields.end() ? nullptr : &*it;
}

// The member path inside the profile ("modelSettings.customBaseUrl") of a profile field name.
std::optional<std::string_view> profile_member(std::string_view name) {
  // The prefix includes the dot, so plain "clientProfile" does not match here; it is a table entry
  // that copies the whole profile.
  if (!name.starts_with(kProfilePrefix)) return std::nullopt;
  const std::string_view member = name.substr(kProfilePrefix.size());
  if (std::find(kProfileMembers.begin(), kProfileMembers.end(), member) == kProfileMembers.end()) return std::nullopt;
  return member;
}

// "modelSettings.customApiKey" gives two parts and "locale" gives one. The result is never empty,
// which copy_profile_member relies on when it takes the last part.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t dot; (dot = path.find('.')) != std::string_view::npos; path.remove_prefix(dot + 1))
    parts.push_back(path.substr(0, dot));
  parts.push_back(path);
  return parts;
}

// Works for const and mutable values alike. An empty path returns the root itself; a missing key,
// or a step through something that is not an object, returns null.
template <class V>
V* member_at(V& root, std::span<const std::string_view> path) {
  V* v = &root;
  for (std::string_view key : path) {
    v = v->is_object() ? v->find(key) : nullptr;
    if (!v) return nullptr;
  }
  return v;
}

void erase_member(json::Value& object, std::string_view key) {
  std::erase_if(object.as_object(), [&](const json::Member& m) { return m.key == key; });
}

// Sets the member at `path` in `to` to the one in `from`; a member `from` lacks is removed (for an
// API key that keeps the stored key). Objects on the way are made where missing.
void copy_profile_member(json::Value& to, const json::Value& from, std::string_view member) {
  const std::vector<std::string_view> path = split_path(member);
  const json::Value* source = member_at(from, std::span<const std::string_view>(path));
  // For a one-part path such as "locale" the parent path is empty, so the parent is the profile
  // itself. If the parent is missing or not an object there is nothing to remove, and the target
  // stays unchanged.
  if (!source) {
    json::Value* parent = member_at(to, std::span<const std::string_view>(path).first(path.size() - 1));
    if (parent && parent->is_object()) erase_member(*parent, path.back());
    return;
  }
  json::Value* node = &to;
  if (!node->is_object()) *node = json::Value::object();
  // Stops before the last part: "modelSettings.customBaseUrl" takes one step and "locale" none. A
  // value on the way that is not an object is replaced by an empty one, losing what it held.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    json::Value* next = node->find(path[i]);
    if (!next) next = &node->push(std::string(path[i]), json::Value::object());
    if (!next->is_object()) *next = json::Value::object();
    node = next;
  }
  node->set(path.back(), *source);
}

}  // namespace

std::vector<std::string_view> page_field_names() {
  std::vector<std::string_view> out;
  for (const PageField& f : kPageFields) out.push_back(f.name);
  // The returned views point into these joined strings, so they are static and outlive the call; a
  // local vector would leave the views dangling.
  static const std::vector<std::string> profile_names = [] {
    std::vector<std::string> names;
    for (std::string_view member : kProfileMembers) names.push_back(std::string(kProfilePrefix) + std::string(member));
    return names;
  }();
  for (const std::string& name : profile_names) out.push_back(name);
  return out;
}

support::Status<> check_page_fields(std::span<const std::string> names) {
  for (const std::string& name : names)
    if (!find_field(name) && !profile_member(name)) return support::fail("unknown preferences field: " + name);
  return support::Done{};
}

void copy_page_fields(StoredUserPreferences& to, const StoredUserPreferences& from, std::span<const std::string> names) {
  for (const std::string& name : names) {
    if (const PageField* field = find_field(name)) field->copy(to, from);
    else if (auto member = profile_member(name)) copy_profile_member(to.clientProfile, from.clientProfile, *member);
  }
}

}  // namespace kivo::user_settings
