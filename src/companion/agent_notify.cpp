/*
 * Command-line side of the bridge: turns --notify arguments into one HTTP request and reports the
 * result as an exit code. notify_main parses the arguments, send_notify builds the request and
 * tries the Unix socket before loopback TCP, and exchange and classify turn the answer into a
 * NotifyResult. Exit code 0 means delivered, 1 that the bridge answered but did not deliver, 2 bad
 * arguments, and 3 that no answer came on either transport.
 */
#include "companion/agent_notify.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "companion/agent_http.hpp"
#include "companion/agent_socket.hpp"

namespace kivo::agent_bridge {
namespace {

constexpr int kIoTimeoutMs = 3000;

// Sends the request and reads the reply until the bridge closes; nothing on failure.
std::optional<std::string> exchange(int fd, const std::string& request) {
  // Sending gets one deadline for the whole request, while each poll in the read loop below starts
  // a fresh 3 seconds.
  if (!send_all(fd, request, std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs)))
    return std::nullopt;
  std::string reply;
  char buf[1024];
  // The cap is tested before each read, so a reply can end up at most 16383 + 1024 = 17407 bytes
  // long.
  while (reply.size() < 16384) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kIoTimeoutMs) <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    // A read of 0 means the peer closed, which marks the end of the reply; Content-Length is not
    // used.
    if (n == 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  return reply;
}

NotifyResult classify(const std::string& reply) {
  // rfind with position 0 is a starts-with test.
  if (reply.rfind("HTTP/1.1 200", 0) != 0) return NotifyResult::Rejected;
  const std::size_t body_at = reply.find("\r\n\r\n");
  if (body_at == std::string::npos) return NotifyResult::Rejected;
  const auto body = nlohmann::json::parse(reply.substr(body_at + 4), nullptr, false);
  // This also catches malformed JSON, since a discarded value is not an object.
  if (!body.is_object()) return NotifyResult::Rejected;
  const auto it = body.find("delivered");
  // A missing or non-boolean "delivered" counts as not delivered.
  return it != body.end() && it->is_boolean() && it->get<bool>() ? NotifyResult::Delivered
                                                                 : NotifyResult::NotDelivered;
}

}  // namespace

bool wants_notify(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--notify") return true;
  }
  return false;
}

// Walks the arguments once; "--agent bot --notify done hello" gives agent "bot", status "done" and
// message "hello". Options may come in either order, but the message has to follow --notify. On
// failure it returns nothing and fills error when that is not null.
std::optional<NotifyArgs> parse_notify_args(const std::vector<std::string>& args, std::string* error) {
  NotifyArgs out;
  bool have_status = false;
  bool seen_notify = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--notify") {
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
      // A repeated --agent replaces the earlier name.
      out.agent = args[++i];
    } else if (seen_notify && !out.message) {
      out.message = a;
    } else if (seen_notify) {
      // Only extra words after --notify are errors; unknown arguments before it match no branch
      // and are ignored.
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
  // An absent field is sent as null, which the bridge's parser reads as absent.
  body["agent"] = args.agent ? nlohmann::ordered_json(*args.agent) : nlohmann::ordered_json(nullptr);
  body["message"] = args.message ? nlohmann::ordered_json(*args.message) : nlohmann::ordered_json(nullptr);
  // Arguments can hold bytes that are not UTF-8; the replace handler substitutes them so that dump
  // does not throw. The text is made before the header because Content-Length needs its final
  // size.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The Host value has the form tcp_policy accepts, so the port must be the one the bridge is
  // bound to.
  std::string req = "POST /notify HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                    "\r\nConnection: close\r\n\r\n";
  return req + text;
}

NotifyResult send_notify(const NotifyArgs& args, const NotifyTarget& target) {
  const std::string request = build_notify_request(args, target.port);
  // Attempt 0 is the Unix socket, attempt 1 TCP. A failed connection or a missing reply moves on
  // to the next, while any reply, even a refusal, settles the result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = attempt == 0 ? connect_unix(target.socket_path) : connect_loopback_tcp(target.port);
    if (fd < 0) continue;
    auto reply = exchange(fd, request);
    ::close(fd);
    if (reply) return classify(*reply);
  }
  return NotifyResult::Unreachable;
}

int notify_main(const std::vector<std::string>& args, const NotifyTarget& target) {
  std::string error;
  auto parsed = parse_notify_args(args, &error);
  if (!parsed) {
    std::fprintf(stderr, "kivo-tovli: %s\n", error.c_str());
    return 2;
  }
  switch (send_notify(*parsed, target)) {
    case NotifyResult::Delivered: return 0;
    case NotifyResult::NotDelivered:
      std::fprintf(stderr, "kivo-tovli: Kivo received the report but is switched off or the bridge is disabled\n");
      return 1;
    case NotifyResult::Rejected:
      std::fprintf(stderr, "kivo-tovli: the bridge refused the report (check the status word)\n");
      return 1;
    case NotifyResult::Unreachable: break;
  }
  std::fprintf(stderr, "kivo-tovli: no running Kivo answered on %s or 127.0.0.1:%u\n", target.socket_path.c_str(),
               static_cast<unsigned>(target.port));
  return 3;
}

}  // namespace kivo::agent_bridge
