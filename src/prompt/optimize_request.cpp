/*
 * Turns the JSON of an optimize request into a struct, and an answer chunk back into JSON text.
 * Each record is read through its own RecordReader, which keeps the first error and turns later
 * reads into no-ops, so one ok() check at the end is enough. The order of the reads matters,
 * because a record may also come as an array matched by position.
 */
#include "prompt/optimize_request.hpp"

#include "prompt/record_reader.hpp"

namespace kivo::prompt_engine {

std::optional<CandidateRoleItem> read_candidate_role(const nlohmann::json& value, std::string& error) {
  RecordReader r(value, "a candidate role");
  CandidateRoleItem item;
  r.text("id", item.id);
  r.text("title", item.title);
  r.text("spec", item.spec, false);
  if (!r.ok()) {
    error = r.error();
    return std::nullopt;
  }
  return item;
}

std::optional<OptimizeRequest> read_optimize_request(const nlohmann::json& value, std::string& error) {
  RecordReader r(value, "an optimize request");
  // Optional fields that are absent keep the struct's defaults, such as "direct" for thinkingMode
  // and "auto" for triageMode.
  OptimizeRequest req;
  r.text("rawInput", req.rawInput);
  r.boolean("isAutoRole", req.isAutoRole);
  r.text("roleId", req.roleId, false);
  r.text("thinkingMode", req.thinkingMode, false);
  r.text("triageMode", req.triageMode, false);
  r.text("roleTitle", req.roleTitle);
  r.text("roleSystemSpec", req.roleSystemSpec);
  // A missing or mistyped list gives null here with the error already recorded, so the loop is
  // skipped and the final ok() check reports it.
  if (const nlohmann::json* roles = r.array("candidateRoles")) {
    for (std::size_t i = 0; i < roles->size() && r.ok(); ++i) {
      std::string item_error;
      if (auto item = read_candidate_role((*roles)[i], item_error)) {
        req.candidateRoles.push_back(std::move(*item));
      } else {
        // Prefixes the nested error with its index, so a second role without a title reads
        // "candidateRoles[1]: missing field `title`". Failing the outer reader also ends the loop.
        r.fail("candidateRoles[" + std::to_string(i) + "]: " + item_error);
      }
    }
  }
  r.text("uiLocale", req.uiLocale);
  r.text("apiBaseUrl", req.apiBaseUrl);
  r.text("apiKey", req.apiKey);
  r.text("modelName", req.modelName);
  if (!r.ok()) {
    error = r.error();
    return std::nullopt;
  }
  return req;
}

nlohmann::ordered_json optimize_stream_chunk_value(const OptimizeStreamChunk& chunk) {
  auto text_or_null = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["delta"] = chunk.delta;
  out["done"] = chunk.done;
  out["error"] = text_or_null(chunk.error);
  out["matchedRoleId"] = text_or_null(chunk.matchedRoleId);
  out["matchedRoleTitle"] = text_or_null(chunk.matchedRoleTitle);
  if (chunk.triageTriggered) out["triageTriggered"] = *chunk.triageTriggered;
  if (chunk.triageIntent) out["triageIntent"] = *chunk.triageIntent;
  if (chunk.triageAmbiguities) out["triageAmbiguities"] = *chunk.triageAmbiguities;
  if (chunk.missingHardTokens) out["missingHardTokens"] = *chunk.missingHardTokens;
  return out;
}

std::string optimize_stream_chunk_json(const OptimizeStreamChunk& chunk) {
  // Invalid UTF-8 in a chunk is written as U+FFFD instead of making dump() throw; the indent of -1
  // keeps the JSON on one line.
  return optimize_stream_chunk_value(chunk).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kivo::prompt_engine
