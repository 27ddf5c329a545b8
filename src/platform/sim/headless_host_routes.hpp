#pragma once
// What the headless page host answers, request by request, without any I/O: the guards that judge
// a request on its head alone (before any body is read) and the answers of the routes. The event
// stream route is opened by the server itself once the guards pass.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sim/headless_bootstrap.hpp"
#include "platform/sim/headless_host_auth.hpp"
#include "platform/sim/headless_host_http.hpp"
#include "platform/sim/headless_host_streams.hpp"
#include "platform/sim/headless_page_storage.hpp"
#include "platform/sim/headless_page_seal.hpp"
#include "platform/sim/headless_page_storage_pieces.hpp"
#include "platform/sim/sim_bridge.hpp"
#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::platform::sim {

struct HostAsset {
  std::string key;           // the asset actually served ("/pet.html" for "/pet")
  std::string body;
  std::string content_type;  // header value
  int status = 200;
};

// Looks a request path up in the program's assets (the same table and fallbacks as the app scheme).
using AssetLookup = std::function<std::optional<HostAsset>(std::string_view request_path)>;

// One simulation operation: the request object in, a value or an error text out.
using SimOp = std::function<support::Result<json::Value>(const json::Value& request)>;

class SimOpTable {
 public:
  void add(std::string name, SimOp op);
  SimOp find(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SimOp> ops_;
};

inline constexpr std::string_view kEventsPath = "/__kivo/events";
inline constexpr std::string_view kLoginPath = "/__kivo/login";
// A signed-in page's writes to its storage, kept by the program for the next runs' pages.
inline constexpr std::string_view kPageStoragePath = "/__kivo/page-storage";
// The custom art record the pages kept, fetched by the page that draws it (it is too large to ride
// in every page's bootstrap).
inline constexpr std::string_view kKeptArtPath = "/__kivo/kept-art";

class HostRoutes {
 public:
  HostRoutes(SimPageBridge& bridge, AssetLookup assets, HostAuth& auth, SimOpTable& ops, StreamListens& streams,
             KeptPageStorage& kept)
      : bridge_(bridge),
        assets_(std::move(assets)),
        auth_(auth),
        ops_(ops),
        streams_(streams),
        kept_(kept),
        seal_keys_(page_seal_keys(auth.run_proof_key())) {}

  // Judges the request line and headers: a refusal is the whole answer (the body is never read).
  std::optional<HttpResponse> refuse_head(const HttpRequest& head) const;

  // An event stream request that passed the guards.
  static bool is_event_stream(const HttpRequest& head);
  // A small invoke only parses its body and queues the call to the main loop, and a listen report
  // only updates a filter: neither needs a worker.
  static bool answers_at_once(const HttpRequest& request);

  // Answers a complete request that passed the guards. `done` may run later, on another thread
  // (an invoke is answered when the program answers it).
  void answer(HttpRequest request, std::function<void(HttpResponse)> done);

 private:
  HttpResponse answer_asset(const HttpRequest& request);
  HttpResponse answer_login(const HttpRequest& request);
  HttpResponse answer_page_storage(const json::Value& body);
  HttpResponse answer_kept_art();
  support::Status<> apply_listen_report(const json::Value& body);

  SimPageBridge& bridge_;
  AssetLookup assets_;
  HostAuth& auth_;
  SimOpTable& ops_;
  StreamListens& streams_;
  KeptPageStorage& kept_;
  PageStoragePieces pieces_;
  PageSealKeys seal_keys_;
};

// A sign-in's `next`: a path of this host only (one leading "/", no "\\", no control byte or space).
bool local_path(std::string_view path);

HttpResponse json_response(int status, const json::Value& body);
json::Value failure_body(std::string error);

}  // namespace kivo::platform::sim
