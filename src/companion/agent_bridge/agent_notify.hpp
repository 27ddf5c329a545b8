#pragma once
// The command line "kivo-tovli --notify <status> [message] [--agent <name>]": hands the report to the
// running program's bridge (Unix socket first, then loopback TCP) instead of starting a second copy.
#include <optional>
#include <string>
#include <vector>

#include "companion/agent_bridge/agent_address.hpp"
#include "companion/agent_bridge/agent_http.hpp"

namespace kivo::agent_bridge {

struct NotifyArgs {
  std::string status;
  std::optional<std::string> message;
  std::optional<std::string> agent;
};

// Where to look for the running bridge: the well-known socket, the private one, loopback TCP.
using NotifyTarget = BridgeAddress;

// True when the arguments (without the program name) ask for --notify.
bool wants_notify(const std::vector<std::string>& args);

// The report, or an error text for a malformed command line.
std::optional<NotifyArgs> parse_notify_args(const std::vector<std::string>& args, std::string* error);

// The whole request sent to the bridge.
std::string build_notify_request(const NotifyArgs& args, unsigned short port);

enum class NotifyResult { Delivered, NotDelivered, Rejected, Unreachable };

struct NotifyOutcome {
  NotifyResult result = NotifyResult::Unreachable;
  std::string reason;  // the bridge's own words when it refused the report
};

// Tries the well-known Unix socket, the private one, then loopback TCP; each only when this user
// runs it, and each within a connect and an exchange deadline.
NotifyOutcome send_notify(const NotifyArgs& args, const NotifyTarget& target);

// Entry point used by main: 0 when delivered, 1 when the pet is switched off or the bridge refused
// the report (its reason is printed),
// 2 for a bad command line, 3 when no running instance answered.
int notify_main(const std::vector<std::string>& args, const NotifyTarget& target);

}  // namespace kivo::agent_bridge
