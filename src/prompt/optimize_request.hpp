#pragma once
// The records that cross between the optimizer panel (or the magic cast) and the streaming engine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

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
  // A page names the stored record's key it means ("customApiKey" or "deepseekApiKey") instead of
  // sending it; the command fills in `apiKey` from the record (see stored_api_key).
  std::string storedKey;
  // The page's name for this call: its chunks then carry it and their place, so that the page
  // takes only its own chunks and can tell one lost on the way.
  std::optional<std::string> streamId;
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
  // Set for a request that named its stream: the name, and the chunk's place from 0 (the final
  // chunk's is the count before it).
  std::optional<std::string> stream;
  std::optional<std::uint64_t> seq;
};

}  // namespace kivo::prompt_engine

template <>
struct kivo::json::Codec<kivo::prompt_engine::CandidateRoleItem>
    : kivo::json::Record<kivo::prompt_engine::CandidateRoleItem> {
  using T = kivo::prompt_engine::CandidateRoleItem;
  static constexpr std::string_view name = "CandidateRoleItem";
  static constexpr auto fields = std::make_tuple(kivo::json::field("id", &T::id), kivo::json::field("title", &T::title),
                                                 kivo::json::field("spec", &T::spec).defaulted());
};

template <>
struct kivo::json::Codec<kivo::prompt_engine::OptimizeRequest>
    : kivo::json::Record<kivo::prompt_engine::OptimizeRequest> {
  using T = kivo::prompt_engine::OptimizeRequest;
  static constexpr std::string_view name = "OptimizeRequest";
  static constexpr auto fields = std::make_tuple(
      kivo::json::field("rawInput", &T::rawInput), kivo::json::field("isAutoRole", &T::isAutoRole),
      kivo::json::field("roleId", &T::roleId).defaulted(),
      kivo::json::field("thinkingMode", &T::thinkingMode).defaulted(),
      kivo::json::field("triageMode", &T::triageMode).defaulted(), kivo::json::field("roleTitle", &T::roleTitle),
      kivo::json::field("roleSystemSpec", &T::roleSystemSpec),
      kivo::json::field("candidateRoles", &T::candidateRoles), kivo::json::field("uiLocale", &T::uiLocale),
      kivo::json::field("apiBaseUrl", &T::apiBaseUrl), kivo::json::field("apiKey", &T::apiKey).defaulted(),
      kivo::json::field("modelName", &T::modelName), kivo::json::field("storedKey", &T::storedKey).defaulted(),
      kivo::json::field("streamId", &T::streamId).skip_if_none());
};

// Five keys always; the others only when set.
template <>
struct kivo::json::Codec<kivo::prompt_engine::OptimizeStreamChunk>
    : kivo::json::Record<kivo::prompt_engine::OptimizeStreamChunk> {
  using T = kivo::prompt_engine::OptimizeStreamChunk;
  static constexpr std::string_view name = "OptimizeStreamChunk";
  static constexpr auto fields = std::make_tuple(
      kivo::json::field("delta", &T::delta), kivo::json::field("done", &T::done), kivo::json::field("error", &T::error),
      kivo::json::field("matchedRoleId", &T::matchedRoleId),
      kivo::json::field("matchedRoleTitle", &T::matchedRoleTitle),
      kivo::json::field("triageTriggered", &T::triageTriggered).skip_if_none(),
      kivo::json::field("triageIntent", &T::triageIntent).skip_if_none(),
      kivo::json::field("triageAmbiguities", &T::triageAmbiguities).skip_if_none(),
      kivo::json::field("missingHardTokens", &T::missingHardTokens).skip_if_none(),
      kivo::json::field("stream", &T::stream).skip_if_none(), kivo::json::field("seq", &T::seq).skip_if_none());
};
