/*
 * Sends one status report to a running bridge from the command line and turns the answer into an
 * exit code. notify_main parses the arguments, and send_notify builds a single request and offers
 * it to the Unix sockets, then to loopback TCP. At each address try_bridge checks who owns the
 * other end before exchange writes anything, and classify reads the reply. An empty optional means
 * "try the next address", whereas any HTTP reply, even a refusal, ends the search.
 */
#include "companion/agent_bridge/agent_notify.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "companion/agent_bridge/agent_http.hpp"
#include "companion/agent_bridge/agent_socket.hpp"
#include "support/json_reader.hpp"
#include "support/socket_peer/peer_user.hpp"

namespace kivo::agent_bridge {
namespace {

using Clock = std::chrono::steady_clock;

// Each way of reaching the bridge gets this long to connect, and this long for the whole exchange,
// so a hung or backed-up listener cannot hold an agent's hook.
constexpr std::chrono::milliseconds kConnectDeadline{2000};
constexpr std::chrono::milliseconds kExchangeDeadline{4000};
// Checked before each read, so a reply can pass it by less than one buffer: 16383 bytes plus a
// read of 1024 gives 17407 at most.
constexpr std::size_t kMaxReply = 16384;

// Sends the request and reads the reply until the bridge closes; nothing when no reply came.
// A bridge that refuses a request early may stop reading it, so a failed send still looks for
// the reply that explains why.
std::optional<std::string> exchange(int fd, const std::string& request, SteadyTime deadline) {
  const bool sent = send_all(fd, request, deadline);
  // Closing the write side tells the bridge that the request is over while the reply can still be
  // read.
  if (sent) ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[1024];
  while (reply.size() < kMaxReply) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or poll error discards even a partly read reply. The deadline is absolute, so
    // retries after a signal do not extend it.
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A close and a read error both end the reply; whatever arrived before is kept and judged by
    // its first bytes.
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  if (reply.rfind("HTTP/", 0) != 0) return std::nullopt;
  return reply;
}

NotifyOutcome classify(const std::string& reply) {
  const std::size_t body_at = reply.find("\r\n\r\n");
  // A reply without a blank line, or with a body that is not valid JSON, is treated as having a
  // null body, so the checks below need only test for an object.
  const auto parsed = body_at == std::string::npos ? json::Result<json::Value>(json::Value())
                                                   : json::parse(std::string_view(reply).substr(body_at + 4));
  const json::Value body = parsed ? *parsed : json::Value();
  // Any status but 200 is a refusal. The bridge's "error" text becomes the reason when there is
  // one, as with "unsupported status".
  if (reply.rfind("HTTP/1.1 200", 0) != 0) {
    std::string reason = "unexpected reply";
    if (body.is_object()) {
      if (const auto* error = body.find("error"); error && error->is_string()) reason = error->as_string();
    }
    return {NotifyResult::Rejected, reason};
  }
  if (!body.is_object()) return {NotifyResult::Rejected, "unexpected reply"};
  const auto* delivered = body.find("delivered");
  // A missing "delivered", or one that is not a boolean, counts as not delivered.
  return {delivered && delivered->is_bool() && delivered->as_bool() ? NotifyResult::Delivered
                                                                     : NotifyResult::NotDelivered,
          {}};
}

// Sends only to a bridge run by this user: anyone can listen on loopback or plant the socket path.
std::optional<NotifyOutcome> try_bridge(int fd, const std::string& where, const std::string& request) {
  // A negative descriptor means there is no connection. Otherwise this function owns the
  // descriptor and closes it on each path out.
  if (fd < 0) return std::nullopt;
  const auto owner = socket_peer::peer_uid(fd);
  if (!socket_peer::is_own_user(owner)) {
    ::close(fd);
    if (owner)
      std::fprintf(stderr, "kivo-tovli: %s is held by another user (uid %u); not sending the report there\n",
                   where.c_str(), static_cast<unsigned>(*owner));
    else
      std::fprintf(stderr, "kivo-tovli: whoever holds %s cannot be told; not sending the report there\n", where.c_str());
    return std::nullopt;
  }
  auto reply = exchange(fd, request, Clock::now() + kExchangeDeadline);
  ::close(fd);
  if (!reply) return std::nullopt;
  return classify(*reply);
}

// The well-known socket first, then the private one the bridge moves to when another user holds it.
std::vector<std::string> unix_sockets(const NotifyTarget& target) {
  std::vector<std::string> paths{target.socket_path};
  // An equal private path is left out so that the same socket is not tried twice.
  if (!target.private_socket_path.empty() && target.private_socket_path != target.socket_path)
    paths.push_back(target.private_socket_path);
  return paths;
}

}  // namespace

bool wants_notify(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--notify") return true;
  }
  return false;
}

std::optional<NotifyArgs> parse_notify_args(const std::vector<std::string>& args, std::string* error) {
  NotifyArgs out;
  bool have_status = false;
  bool seen_notify = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--notify") {
      // A status must follow, and a second --notify is an error. The status word itself is not
      // checked here; the bridge judges it.
      if (seen_notify || i + 1 >= args.size()) {
        if (error) *error = "usage: kivo-tovli --notify <status> [message] [--agent <name>]";
        return std::nullopt;
      }
      seen_notify = true;
      out.status = args[++i];
      have_status = true;
    } else if (a == "--agent") {
      if (i + 1 >= args.size()) {
        if (error) *error = "--agent needs a name";
        return std::nullopt;
      }
      out.agent = args[++i];
    } else if (seen_notify && !out.message) {
      out.message = a;
    } else if (seen_notify) {
      if (error) *error = "unexpected argument: " + a;
      return std::nullopt;
    }
  }
  if (!have_status) {
    if (error) *error = "usage: kivo-tovli --notify <status> [message] [--agent <name>]";
    return std::nullopt;
  }
  return out;
}

std::string build_notify_request(const NotifyArgs& args, unsigned short port) {
  nlohmann::ordered_json body;
  body["status"] = args.status;
  body["agent"] = args.agent ? nlohmann::ordered_json(*args.agent) : nlohmann::ordered_json(nullptr);
  body["message"] = args.message ? nlohmann::ordered_json(*args.message) : nlohmann::ordered_json(nullptr);
  // The body is written before the head because Content-Length needs its size in bytes. Invalid
  // UTF-8 in an argument is replaced instead of throwing.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // This Host value is one that tcp_policy allows for the same port, and unix_policy checks no
  // host, so one request serves both kinds of connection.
  std::string req = "POST /notify HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                    "\r\nConnection: close\r\n\r\n";
  return req + text;
}

NotifyOutcome send_notify(const NotifyArgs& args, const NotifyTarget& target) {
  const std::string request = build_notify_request(args, target.port);
  for (const std::string& path : unix_sockets(target)) {
    // The deadlines start afresh for each address: two sockets and the TCP port allow up to 3 × (2
    // s + 4 s) = 18 s in all.
    if (auto outcome = try_bridge(connect_unix(path, Clock::now() + kConnectDeadline), path, request)) return *outcome;
  }
  const std::string tcp = "127.0.0.1:" + std::to_string(target.port);
  if (auto outcome = try_bridge(connect_loopback_tcp(target.port, Clock::now() + kConnectDeadline), tcp, request))
    return *outcome;
  return {NotifyResult::Unreachable, {}};
}

// Exit codes for scripts: 0 delivered, 1 answered but not shown or refused, 2 bad arguments, 3 no
// usable answer from any address.
int notify_main(const std::vector<std::string>& args, const NotifyTarget& target) {
  std::string error;
  auto parsed = parse_notify_args(args, &error);
  if (!parsed) {
    std::fprintf(stderr, "kivo-tovli: %s\n", error.c_str());
    return 2;
  }
  const NotifyOutcome outcome = send_notify(*parsed, target);
  switch (outcome.result) {
    case NotifyResult::Delivered: return 0;
    case NotifyResult::NotDelivered:
      std::fprintf(stderr, "kivo-tovli: Kivo received the report but is switched off or the bridge is disabled\n");
      return 1;
    case NotifyResult::Rejected:
      std::fprintf(stderr, "kivo-tovli: the bridge refused the report: %s\n", outcome.reason.c_str());
      return 1;
    case NotifyResult::Unreachable: break;
  }
  std::string where;
  for (const std::string& path : unix_sockets(target)) where += path + ", ";
  std::fprintf(stderr, "kivo-tovli: no running Kivo answered on %sor 127.0.0.1:%u\n", where.c_str(),
               static_cast<unsigned>(target.port));
  return 3;
}

}  // namespace kivo::agent_bridge
