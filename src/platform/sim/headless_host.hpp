#pragma once
// The headless page host: serves the pages over loopback HTTP to a real browser and bridges their
// invoke/listen/emit to the simulated desktop's page bridge; a page's event stream carries only
// the events the page reported listening to. Binds loopback only (127.0.0.1, and [::1] on the same
// port so that no one else answers there). Pages are served under the run's own host name
// (<random>.localhost:<port>); the bridge routes need the run's token and take it under that name
// or as 127.0.0.1:<port> / localhost:<port>; pages get the token only in a browser signed in
// through the one-time address. No CORS header is ever sent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/sim/headless_host_routes.hpp"
#include "platform/sim/headless_host_server.hpp"
#include "platform/sim/headless_host_streams.hpp"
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
  // `kept_origin` (a file of the private configuration folder) the pages keep their origin from
  // run to run: port 0 first tries the port kept there, and the name kept for that port is used
  // again. When that port is busy, this run alone gets another port and a new name and the file
  // stays as it is; a given port other than the kept one gets a new name, which the file keeps.
  support::Status<> start(std::uint16_t port, const std::filesystem::path& kept_origin = {});
  // Why the origin could not be kept (the file could not be written), or empty.
  const std::string& kept_origin_problem() const { return kept_origin_problem_; }
  // The kept port, when someone else held it at the start (this run serves elsewhere).
  std::optional<std::uint16_t> kept_port_busy() const { return kept_port_busy_; }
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
  HostRoutes routes_;
  SimPageBridge& bridge_;
  HostServer server_;
  std::uint16_t port_ = 0;
  std::string kept_origin_problem_;
  std::optional<std::uint16_t> kept_port_busy_;
};

// Reads the port from KIVO_HEADLESS_PORT-style text: a number 1..65535, else nullopt.
std::optional<std::uint16_t> parse_port(std::string_view text);

// One SSE message: data: {"event":...,"payload":...}
std::string sse_message(const std::string& event, const json::Value& payload);

}  // namespace kivo::platform::sim
