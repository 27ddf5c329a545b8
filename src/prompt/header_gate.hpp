#pragma once
// Holds back the start of the model's text until its "@role:" / "@triage:" header lines are read.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "prompt/triage.hpp"

namespace kivo::prompt_engine {

struct RoleHeader {
  std::string id;
  std::string title;
  bool operator==(const RoleHeader&) const = default;
};

struct HeaderGateOutput {
  std::string released;
  std::optional<RoleHeader> role;
  std::optional<prompt_preprocess::ParsedTriageMeta> triage;
  bool empty() const { return released.empty() && !role && !triage; }
};

class StreamHeaderGate {
 public:
  StreamHeaderGate(bool expect_role, bool expect_triage) : role_done_(!expect_role), triage_done_(!expect_triage) {}

  HeaderGateOutput push(std::string delta);
  HeaderGateOutput finish();
  bool passing_through() const { return role_done_ && triage_done_; }

 private:
  void release(std::string_view text, HeaderGateOutput& out);
  void end_header_mode() { role_done_ = triage_done_ = true; }
  void push_incomplete_line(HeaderGateOutput& out);

  std::string buffer_;
  bool role_done_;
  bool triage_done_;
  bool started_ = false;
};

std::optional<RoleHeader> parse_auto_role_header(std::string_view line);
// True when neither text holds a CJK ideograph and together they hold more than 11 ASCII letters.
bool is_mostly_english_text(std::string_view input, std::string_view output);

}  // namespace kivo::prompt_engine
