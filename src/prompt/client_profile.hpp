#pragma once
// What the native side reads of the panel's client profile (`clientProfile` of the preferences):
// the model to call and the user's custom expert roles, in the shape the panel writes them.
#include <string>
#include <vector>

#include "support/json.hpp"

namespace kivo::prompt_engine {

struct ClientModel {
  std::string api_base_url;
  std::string model_name;
  std::string api_key;
  bool custom = false;
  // The hosted provider needs its key; a custom endpoint needs base URL, model and key.
  bool complete = false;
};

// `modelSettings`: "custom" selects the user's endpoint (fields trimmed), anything else the hosted
// provider with its fixed endpoint and model. Missing or non-string members count as empty.
ClientModel resolve_client_model(const json::Value& client_profile);

// The stored key a page names instead of sending it: `name` "customApiKey" or "deepseekApiKey"
// of `modelSettings`, trimmed; empty for any other name (or none stored). What a page sends could
// reach another program that took the port after the run, so a key the record holds stays here.
std::string stored_api_key(const json::Value& client_profile, std::string_view name);

struct CustomRole {
  std::string id;
  std::string label;  // short label in the locale
  std::string title;  // title in the locale
  std::string spec;   // the guideline sent to the model, as the panel builds it
  std::vector<std::string> keywords;
};

// The valid entries of `customPersonas` (an object with a non-blank `id` and a title), in order.
// Entries with a duplicate id after the first are skipped. Besides the panel's record, the plain
// form {id, name, roleTitle, systemPrompt} is read too.
std::vector<CustomRole> read_custom_roles(const json::Value& client_profile, bool english);

}  // namespace kivo::prompt_engine
