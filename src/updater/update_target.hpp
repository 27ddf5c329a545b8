#pragma once
// Who this build is, as the release service sees it, and where the project publishes releases.
// The target and architecture names are a build setting (KIVO_UPDATE_TARGET / KIVO_UPDATE_ARCH,
// by default the machine's, "linux" and "x86_64" here): the manifests are keyed by them.
#include <string>
#include <string_view>

#include "app_config/identity.hpp"

#ifndef KIVO_UPDATE_TARGET
#define KIVO_UPDATE_TARGET "linux"
#endif
#ifndef KIVO_UPDATE_ARCH
#define KIVO_UPDATE_ARCH "x86_64"
#endif

namespace kivo::app_updater {

inline constexpr std::string_view kTarget = KIVO_UPDATE_TARGET;
inline constexpr std::string_view kArch = KIVO_UPDATE_ARCH;
inline std::string_view current_version() { return app_config::kVersion; }

// "linux-x86_64"
inline std::string platform_key() { return std::string(kTarget) + "-" + std::string(kArch); }

// "KivoTovli/2.1.7 (linux-x86_64)"
inline std::string update_user_agent() {
  return std::string(app_config::kProductName) + "/" + std::string(current_version()) + " (" + platform_key() + ")";
}

// The project's hosting, all lower case (the trusted-page test compares lower-cased URLs).
inline constexpr std::string_view kPagesSiteBase = "https://kivotovli.github.io/kivo-tovli";
inline constexpr std::string_view kReleaseHostPrefix = "https://github.com/";
inline constexpr std::string_view kReleaseRepository = "https://github.com/kivotovli/kivo-tovli";
inline constexpr std::string_view kFirstMirrorPrefix = "https://dl1.kivotovli.app/";
inline constexpr std::string_view kSecondMirrorPrefix = "https://dl2.kivotovli.app/";

// ".../releases/latest" and the same without "/latest".
inline std::string release_page_url() { return std::string(kReleaseRepository) + "/releases/latest"; }
inline std::string releases_url() {
  std::string page = release_page_url();
  return page.substr(0, page.size() - std::string_view("/latest").size());
}

}  // namespace kivo::app_updater
