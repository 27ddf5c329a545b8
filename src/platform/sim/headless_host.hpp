#pragma once
// The headless page host: serves the pages over loopback HTTP to a real browser and bridges their
// invoke/listen/emit to the simulated desktop's page bridge. Binds 127.0.0.1 only; every request
// must name the host as 127.0.0.1:<port> or localhost:<port>; the bridge routes need the run's
// token. No CORS header is ever sent.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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

class HeadlessHost {
 public:
  HeadlessHost(SimPageBridge& bridge, AssetLookup assets);
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Adds an operation of POST /__kivo/sim (replacing one of the same name).
  void add_sim_op(std::string name, SimOp op);

  // Binds 127.0.0.1 (port 0: an ephemeral port) and starts serving on a thread of its own.
  support::Status<> start(std::uint16_t port);
  void stop();
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  // "KIVO_HEADLESS_READY port=<port> token=<token>"
  std::string ready_line() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::string token_;
};

// Reads the port from KIVO_HEADLESS_PORT-style text: a number 1..65535, else nullopt.
std::optional<std::uint16_t> parse_port(std::string_view text);

}  // namespace kivo::platform::sim
