#pragma once
// The records that cross between the optimizer panel (or the magic cast) and the streaming engine.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::prompt_engine {

struct CandidateRoleItem {
  std::string id;
  std::string title;
  std::string spec;
};

struct OptimizeRequest {
  std::string rawInput;
  bool isAutoRole = false;
  std::string roleId;
  std::string thinkingMode = "direct";
  std::string triageMode = "auto";
  std::string roleTitle;
  std::string roleSystemSpec;
  std::vector<CandidateRoleItem> candidateRoles;
  std::string uiLocale;
  std::string apiBaseUrl;
  std::string apiKey;
  std::string modelName;
};

struct OptimizeStreamChunk {
  std::string delta;
  bool done = false;
  std::optional<std::string> error;
  std::optional<std::string> matchedRoleId;
  std::optional<std::string> matchedRoleTitle;
  std::optional<bool> triageTriggered;
  std::optional<std::string> triageIntent;
  std::optional<std::string> triageAmbiguities;
  std::optional<std::vector<std::string>> missingHardTokens;
};

// Reads a request from its JSON object (or the array of its twelve values). On failure returns
// nothing and sets `error` to a text naming the missing or mistyped key.
std::optional<OptimizeRequest> read_optimize_request(const nlohmann::json& value, std::string& error);
std::optional<CandidateRoleItem> read_candidate_role(const nlohmann::json& value, std::string& error);

// The chunk's JSON text: five keys always, the last four only when set.
std::string optimize_stream_chunk_json(const OptimizeStreamChunk& chunk);
nlohmann::ordered_json optimize_stream_chunk_value(const OptimizeStreamChunk& chunk);

}  // namespace kivo::prompt_engine
