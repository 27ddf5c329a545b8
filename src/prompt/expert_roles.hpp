#pragma once
// The built-in expert roles the magic optimizer offers, the keyword guess of an input's role, and
// the display label of a shortcut.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "prompt/optimize_request.hpp"

namespace kivo::magic_optimizer {

struct BuiltinRoleDef {
  std::string_view id;
  std::string_view label_zh;
  std::string_view label_en;
  std::string_view title_zh;
  std::string_view title_en;
  std::string_view spec_zh;
};

const std::array<BuiltinRoleDef, 9>& builtin_roles();
const BuiltinRoleDef* find_builtin_role(std::string_view id);

prompt_engine::CandidateRoleItem candidate_from_role(const BuiltinRoleDef& role, bool english);
std::vector<prompt_engine::CandidateRoleItem> builtin_candidates(bool english);

struct SmartRolePreview {
  std::string_view role_id;
  std::string_view label;
  bool operator==(const SmartRolePreview&) const = default;
};

SmartRolePreview infer_smart_role_preview(std::string_view input, bool english);

std::string format_shortcut_display(std::string_view shortcut);

}  // namespace kivo::magic_optimizer
