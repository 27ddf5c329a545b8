#include "settings/page_fields.hpp"

#include <algorithm>
#include <array>

namespace kivo::user_settings {
namespace {

using Copy = void (*)(StoredUserPreferences& to, const StoredUserPreferences& from);

struct PageField {
  std::string_view name;
  Copy copy;
};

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
    KIVO_PAGE_FIELD("clientProfile", clientProfile),
};

#undef KIVO_PAGE_FIELD

const PageField* find_field(std::string_view name) {
  auto it = std::find_if(kPageFields.begin(), kPageFields.end(), [&](const PageField& f) { return f.name == name; });
  return it == kPageFields.end() ? nullptr : &*it;
}

}  // namespace

std::vector<std::string_view> page_field_names() {
  std::vector<std::string_view> out;
  for (const PageField& f : kPageFields) out.push_back(f.name);
  return out;
}

support::Status<> check_page_fields(std::span<const std::string> names) {
  for (const std::string& name : names)
    if (!find_field(name)) return support::fail("unknown preferences field: " + name);
  return support::Done{};
}

void copy_page_fields(StoredUserPreferences& to, const StoredUserPreferences& from, std::span<const std::string> names) {
  for (const std::string& name : names)
    if (const PageField* field = find_field(name)) field->copy(to, from);
}

}  // namespace kivo::user_settings
