#pragma once
// The application's identity and the rest of the configuration compiled into the executable.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_config/declared_windows.hpp"
#include "app_config/semver.hpp"

namespace kivo::app_config {

inline constexpr std::string_view kProductName = "KivoTovli";
// Defined in app_version.cpp alone, so that a program built for testing an update can link a
// different version without rebuilding anything else.
extern const std::string_view kVersion;
// Reverse-DNS, 18 characters; names the per-user directories and the keychain service.
inline constexpr std::string_view kIdentifier = "com.kivotovli.kivo";
inline constexpr std::string_view kPackageName = "kivo-tovli";
inline constexpr std::string_view kDescription = "Kivo · 桌面伴侣与专业角色提示词优化助手";
inline constexpr std::string_view kAuthors = "The KivoTovli developers";
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:5173";
inline constexpr std::string_view kFrontendDist = "../dist";

struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::optional<unsigned> port;
  std::string path;  // "/" when absent
};

// Absolute http(s) URLs only; nullopt for anything else.
std::optional<ParsedUrl> parse_url(std::string_view text);

struct SecuritySettings {
  std::optional<std::string> content_security_policy;      // none
  std::optional<std::string> dev_content_security_policy;  // none
  bool freeze_prototype = false;
  bool page_isolation = false;  // plain mode: pages call the native side directly
  bool keep_page_policy_untouched = false;
  bool local_file_protocol = false;
  std::vector<std::string> local_file_scope;  // empty
  std::vector<std::string> capabilities;       // empty: the grant is fixed at build time
};

struct EmbeddedAppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_executable_name;
  std::vector<DeclaredWindow> windows;
  SecuritySettings security;
  bool macos_private_api = true;  // transparent windows get a web view without a background
  bool global_page_interface = false;
  bool has_tray_icon_record = false;
  std::optional<std::string> app_dir_override;
  std::vector<std::string> bundle_icons;
  std::string frontend_dist;
  ParsedUrl dev_url;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string description;
  std::string package_name;
  std::string authors;
};

// Both throw ConfigError when a fixed value does not parse.
EmbeddedAppConfig make_embedded_config();
PackageIdentity make_package_identity();

}  // namespace kivo::app_config
