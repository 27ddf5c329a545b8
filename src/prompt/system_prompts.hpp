#pragma once
// The built-in Chinese system prompts, the triage appendix and the deep-mode protocol appendices.
// Their text lives in system_prompts.json (shared with the pages); CMake generates the definitions.
#include <string_view>

namespace kivo::prompt_engine::system_prompts {

extern const std::string_view kAutoRoleDirect;
extern const std::string_view kAutoRoleDeep;
extern const std::string_view kFixedRoleDirect;
extern const std::string_view kFixedRoleDeep;
extern const std::string_view kImageDirect;
extern const std::string_view kImageDeep;
extern const std::string_view kVideoDirect;
extern const std::string_view kVideoDeep;
extern const std::string_view kTriageAppendix;
extern const std::string_view kDeepProtocolZh;
extern const std::string_view kDeepProtocolEn;

}  // namespace kivo::prompt_engine::system_prompts
