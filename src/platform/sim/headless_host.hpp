#pragma once
// The headless page host: serves the pages over loopback HTTP to a real browser and bridges their
// invoke/listen/emit to the simulated desktop's page bridge; a page's event stream carries only
// the events the page reported listening to. Binds loopback only (127.0.0.1, and [::1] on the same
// port so that no one else answers there). Pages are served under the run's own host name
// (<random>.localhost:<port>, new for every run); the bridge routes need the run's token and take it under that name
// or as 127.0.0.1:<port> / localhost:<port>; pages get the token only in a browser signed in
// through the one-time address. No CORS header is ever sent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/headless_host_routes.hpp"
#include "platform/sim/headless_host_server.hpp"
#include "platform/sim/headless_host_streams.hpp"
#include "platform/sim/headless_page_storage.hpp"
#include "platform/sim/sim_bridge.hpp"

namespace kivo::platform::sim {

class HeadlessHost {
 public:
  HeadlessHost(SimPageBridge& bridge, AssetLookup assets, HostLimits limits = {});
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Adds an operation of POST /__kivo/sim (replacing one of the same name).
  void add_sim_op(std::string name, SimOp op);

  // Binds 127.0.0.1 (port 0: an ephemeral port) and starts serving on a thread of its own. With
  // `kept_storage` (a file of the private configuration folder) what the pages store in the
  // browser is kept there and handed to the next runs' pages; without it nothing is kept.
  support::Status<> start(std::uint16_t port, const std::filesystem::path& kept_storage = {});
  void stop();
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return auth_.token(); }

  // "http://<random>.localhost:<port>": the address browsers open the pages under.
  std::string page_origin() const { return auth_.page_origin(); }

  // "KIVO_HEADLESS_READY port=<port> token=<token> url=<page origin>"
  std::string ready_line() const;
  // A fresh one-time address that signs a browser in and opens the pet page.
  std::string login_url();

  std::size_t open_connections() const { return server_.open_connections(); }

 private:
  HostAuth auth_;
  SimOpTable ops_;
  StreamListens streams_;
  KeptPageStorage kept_;
  HostRoutes routes_;
  SimPageBridge& bridge_;
  HostServer server_;
  std::uint16_t port_ = 0;
};

// Reads the port from KIVO_HEADLESS_PORT-style text: a number 1..65535, else nullopt.
std::optional<std::uint16_t> parse_port(std::string_view text);

// One SSE message: data: {"event":...,"payload":...}
std::string sse_message(const std::string& event, const json::Value& payload);
// One SSE message of a hub: data: {"event":...,"payload":...,"to":["<document>",...]}
std::string hub_message(const std::string& event, const json::Value& payload, const std::vector<std::string>& pages);

}  // namespace kivo::platform::sim
