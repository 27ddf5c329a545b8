#pragma once
// The headless pages seal what they send with their token (web/src/host-scripts/headless-seal.js):
// a test's fake fetch reads a body through `opened(body)`, which gives a sealed body's text and any
// other as it is. The tag is not checked here (headless_page_seal_test.cpp and the web tree's
// tests do that); the keystream is the page's own, under the run key the page was served with.
#include <string>
#include <string_view>

#include "platform/page_scripts.hpp"
#include "platform/sim/headless_run_proof.hpp"
#include "support/text.hpp"

inline std::string sealed_body_opener(std::string_view run_key) {
  std::string seal(kivo::platform::page_scripts::kHeadlessSeal);
  kivo::support::replace_all(seal, "__RUN_KEY__", "\"" + std::string(run_key) + "\"");
  kivo::support::replace_all(seal, "__RUN_LABEL__", "\"" + std::string(kivo::platform::sim::kRunProofLabel) + "\"");
  return seal + R"JS(
function opened(body) {
  if (body == null || typeof body === 'string') return body;
  var text = body.slice(0, body.length - 32);
  applyKeystream(sealKeysOf().encrypt, text, 16, text.length);
  var bytes = [];
  for (var i = 16; i < text.length; i += 4096) bytes.push(String.fromCharCode.apply(null, text.subarray(i, Math.min(i + 4096, text.length))));
  return decodeURIComponent(escape(bytes.join('')));
}
)JS";
}
