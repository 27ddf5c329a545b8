#pragma once
// The page-interface bootstrap injected into every HTML page the headless host serves: it defines
// window.__KIVO_INTERNALS__ over the host's loopback endpoints (see docs/headless.md). Its script
// is web/src/host-scripts/headless-bootstrap.js with the fragments it names.
#include <string>
#include <string_view>

#include "platform/sim/headless_page_storage.hpp"
#include "support/json_value.hpp"

namespace kivo::platform::sim {

// The <script> element for a page of window `label`, carrying the host's token; `nonce` (hex) lets
// it run under the page's script policy. With `kept` (bootstrap_kept_state of what the pages kept
// in earlier runs, see headless_page_storage.hpp) the page's local storage starts from it, in the
// page alone, and every page hands its local storage writes and its custom art back to the host to keep.
// `run_proof_key` lets the page tell this run from another program on its port once the run's
// stream broke (headless_run_proof.hpp); without one, a page whose stream broke sends nothing more.
// The page seals what it sends with its token under keys of that key (headless_page_seal.hpp).
std::string bootstrap_script(std::string_view token, std::string_view label, std::string_view nonce = {},
                             const json::Value* kept = nullptr, std::string_view run_proof_key = {});

// What the bootstrap hands a page of what the pages kept: the local storage, and when this run's
// writes of it were made (a page starts its view from it, see headless-page-view.js):
// {"local":{...},"made":{key:ms},"clearMade":ms|null}. The custom art is fetched by the page that
// draws it.
json::Value bootstrap_kept_state(const PageStorageState& state, const PageStorageTimes& times);

// The page with the bootstrap placed right after <head ...> (or before everything when the page
// has no head element).
std::string inject_bootstrap(std::string_view html, std::string_view script);

// "/pet.html" -> "pet", "/optimizer.html" -> "optimizer", anything else "main".
std::string window_label_for_page(std::string_view asset_key);

}  // namespace kivo::platform::sim
