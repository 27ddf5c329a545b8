/*
 * Builds the script element a served page starts with and places it in the page's HTML.
 * bootstrap_script() fills the placeholders of a script template, with bootstrap_kept_state()
 * shaping the stored data that can be passed to it as `kept`. inject_bootstrap() then splices the
 * finished element into the markup.
 */
#include "platform/sim/headless_bootstrap.hpp"

#include <algorithm>
#include <cctype>

#include "platform/page_listens.hpp"
#include "platform/page_scripts.hpp"
#include "platform/sim/headless_events_worker.hpp"
#include "platform/sim/headless_page_hub.hpp"
#include "platform/sim/headless_page_storage.hpp"
#include "platform/sim/headless_run_proof.hpp"
#include "platform/sim/headless_run_watch.hpp"
#include "support/json_value.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {

using support::replace_all;

// JSON string literal that is also safe inside a <script> element.
std::string script_literal(std::string_view text) {
  std::string quoted;
  json::append_quoted(quoted, text);
  // A closing script tag inside the text would end the element early; JavaScript reads the escape
  // back as the same character.
  replace_all(quoted, "<", "\\u003c");
  return quoted;
}

}  // namespace

std::string bootstrap_script(std::string_view token, std::string_view label, std::string_view nonce,
                             const json::Value* kept, std::string_view run_proof_key) {
  // The page side lives in web/src/host-scripts/ (headless-bootstrap.js and the fragments it takes).
  std::string js(page_scripts::kHeadlessBootstrap);
  // Each replacement also runs over the text inserted before it, so a placeholder inside a
  // fragment is filled only if its own line comes after that fragment's.
  replace_all(js, "__SEAL__", page_scripts::kHeadlessSeal);
  replace_all(js, "__LISTENERS__", page_listener_script());
  replace_all(js, "__KEEPING__", page_scripts::kHeadlessKeeping);
  replace_all(js, "__PAGE_VIEW__", page_scripts::kHeadlessPageView);
  replace_all(js, "__RUN_WATCH__", run_watch_script());
  replace_all(js, "__RUN_KEY__", script_literal(run_proof_key));
  replace_all(js, "__RUN_LABEL__", script_literal(kRunProofLabel));
  replace_all(js, "__HUB__", page_hub_script());
  replace_all(js, "__TOKEN__", script_literal(token));
  replace_all(js, "__LABEL__", script_literal(label));
  replace_all(js, "__WORKER__", script_literal(kEventsWorkerPath));
  replace_all(js, "__ART_MAX__", std::to_string(kPageArtMaxBytes));
  // Last: the kept texts are the pages' own and may hold anything, the placeholders included.
  std::string kept_text = kept ? json::write(*kept) : "null";
  // In JSON this character can occur only inside strings, so escaping it leaves the value
  // unchanged.
  replace_all(kept_text, "<", "\\u003c");
  replace_all(js, "__KEPT__", kept_text);
  if (nonce.empty()) return "<script>" + js + "</script>";
  // The nonce enters the attribute unescaped, which relies on it being hex.
  return "<script nonce=\"" + std::string(nonce) + "\">" + js + "</script>";
}

json::Value bootstrap_kept_state(const PageStorageState& state, const PageStorageTimes& times) {
  // Only the local part is passed on, the other member being left empty. A key "a" holding "1",
  // written at 5 and never cleared, gives local {"a":"1"}, made {"a":5} and clearMade null.
  json::Value local = page_storage_json(PageStorageState{state.local, std::nullopt});
  const json::Value* members = local.find("local");
  json::Value made = json::Value::object();
  for (const auto& [key, at] : times.local) made.set(key, json::Value(at));
  return json::Value::object({{"local", members ? *members : json::Value::object()},
                              {"made", std::move(made)},
                              {"clearMade", times.clear ? json::Value(*times.clear) : json::Value()}});
}

std::string inject_bootstrap(std::string_view html, std::string_view script) {
  std::string lower(html);
  // Lowercased byte by byte for a case-blind search, so offsets found here are valid in html as
  // well.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  for (std::size_t pos = lower.find("<head"); pos != std::string::npos; pos = lower.find("<head", pos + 1)) {
    char next = pos + 5 < lower.size() ? lower[pos + 5] : '\0';
    // The character after the name must end it, otherwise "header" would match too.
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      std::size_t close = lower.find('>', pos);
      // For a head tag without attributes at offset 6, the bracket is at 11 and the script goes in
      // at 12. A tag that is never closed leaves 0, the very front.
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  std::string out;
  out.reserve(html.size() + script.size());
  out.append(html.substr(0, at));
  out.append(script);
  out.append(html.substr(at));
  return out;
}

// The match is exact, leading slash and case included.
std::string window_label_for_page(std::string_view asset_key) {
  if (asset_key == "/pet.html") return "pet";
  if (asset_key == "/optimizer.html") return "optimizer";
  return "main";
}

}  // namespace kivo::platform::sim
