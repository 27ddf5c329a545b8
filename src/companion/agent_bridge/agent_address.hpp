#pragma once
// Where the bridge listens and where --notify looks for it, as the environment sets them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "companion/agent_bridge/agent_http.hpp"

namespace kivo::agent_bridge {

struct BridgeAddress {
  // The well-known socket agents are told about.
  std::string socket_path = std::string(kSocketPath);
  unsigned short port = kBridgePort;
  // Used when another user holds the well-known path: inside the user's own runtime directory,
  // where nobody else can create it. Empty when there is no usable runtime directory.
  std::string private_socket_path;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// KIVO_AGENT_BRIDGE_PORT moves the TCP port and KIVO_AGENT_BRIDGE_SOCKET the well-known socket
// (tests run several programs side by side); XDG_RUNTIME_DIR holds the private socket. A value
// that cannot be used leaves the default and adds a line to `problems`.
BridgeAddress bridge_address_from(const EnvLookup& env, std::vector<std::string>* problems = nullptr);

// The private socket's path inside `runtime_dir`, or empty when that is not a directory of this
// user's that only this user can enter.
std::string private_socket_in(const std::string& runtime_dir);

}  // namespace kivo::agent_bridge
