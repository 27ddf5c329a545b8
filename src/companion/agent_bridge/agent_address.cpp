/*
 * Turns environment settings, read through the caller's lookup function, into the addresses of the
 * bridge. bridge_address_from starts from the built-in defaults and replaces the port or the
 * well-known socket only with a value that passes its check, so a bad setting still leaves a
 * usable address. The private socket path has no default: private_socket_in derives it from the
 * runtime directory once that folder has been checked.
 */
#include "companion/agent_bridge/agent_address.hpp"

#include <sys/un.h>
#include <unistd.h>

#include <charconv>

#include "support/private_dir.hpp"

namespace kivo::agent_bridge {
namespace {

constexpr const char* kPrivateSocketName = "kivo-agent-bridge.sock";

std::optional<unsigned short> port_number(const std::string& text) {
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number in range: "80x" stops early at the x, and "70000" parses but
  // exceeds 65535, so both are refused.
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return static_cast<unsigned short>(port);
}

// Strictly shorter keeps a byte for the terminating NUL: where sun_path has 108 bytes, 107 fit and
// 108 do not.
bool fits_socket_address(const std::string& path) { return path.size() < sizeof(sockaddr_un::sun_path); }

}  // namespace

std::string private_socket_in(const std::string& runtime_dir) {
  if (runtime_dir.empty() || runtime_dir.front() != '/') return {};
  if (!support::is_own_runtime_folder(runtime_dir, nullptr)) return {};
  std::string path = runtime_dir;
  if (path.back() != '/') path += '/';
  path += kPrivateSocketName;
  return fits_socket_address(path) ? path : std::string();
}

BridgeAddress bridge_address_from(const EnvLookup& env, std::vector<std::string>* problems) {
  BridgeAddress address;
  auto complain = [problems](std::string line) {
    if (problems) problems->push_back(std::move(line));
  };
  if (auto text = env("KIVO_AGENT_BRIDGE_PORT"); text && !text->empty()) {
    if (auto port = port_number(*text))
      address.port = *port;
    else
      complain("KIVO_AGENT_BRIDGE_PORT must be a port number from 1 to 65535; using " + std::to_string(address.port));
  }
  if (auto path = env("KIVO_AGENT_BRIDGE_SOCKET"); path && !path->empty()) {
    if (path->front() == '/' && fits_socket_address(*path))
      address.socket_path = *path;
    else
      complain("KIVO_AGENT_BRIDGE_SOCKET must be an absolute path shorter than 108 bytes; using " + address.socket_path);
  }
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    address.private_socket_path = private_socket_in(*runtime);
  }
  return address;
}

}  // namespace kivo::agent_bridge
