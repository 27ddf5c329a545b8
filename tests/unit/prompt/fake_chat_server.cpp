/*
 * Runs a small HTTP server on its own thread, serving one connection at a time. The constructor
 * binds a port and starts the accept loop; each connection is read up to the end of its body,
 * recorded, answered by replaying the script and then closed. The recorded requests are shared
 * with the test thread under a mutex, while the stop flag is atomic and is polled by the loops.
 * Stopping joins the thread before the listening socket is closed.
 */
#include "unit/prompt/fake_chat_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/json.hpp"

namespace kivo::test {

namespace {

// Checked before each read, so a request can pass this limit by up to one 64 KiB buffer.
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;
constexpr int kMaxConnections = 64;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

FakeChatServer::FakeChatServer(std::vector<ScriptStep> script, Listen on) : script_(std::move(script)) {
  if (on == Listen::everywhere) {
    // [::] with IPv4 too: every address of the machine, as a server bound to 0.0.0.0 would be.
    listen_fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int no = 0;
    ::setsockopt(listen_fd_, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    // The port stays zero, which lets the kernel choose a free one; getsockname then reads back
    // the number that clients must use.
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin6_port);
  } else {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ::listen(listen_fd_, 16);
  // Started last, once the socket is listening and the port is known, because the thread uses the
  // descriptor at once.
  thread_ = std::thread([this] { serve(); });
}

FakeChatServer::~FakeChatServer() { stop(); }

void FakeChatServer::stop() {
  // Only the first call does the work, so the destructor can follow an explicit stop without
  // closing the descriptor twice.
  if (stopping_.exchange(true)) return;
  cv_.notify_all();
  // The join comes before the close, so the accept loop never polls a descriptor that is already
  // closed.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

std::vector<RecordedRequest> FakeChatServer::requests() const {
  // Returns a copy made under the lock, since the server thread may append while a test is
  // reading.
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeChatServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // wait_for returns the predicate's value, so true here means the full time passed and false
  // means the server is stopping.
  return !cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void FakeChatServer::serve() {
  for (int served = 0; served < kMaxConnections && !stopping_;) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms timeout bounds how long an idle loop takes to see the stop flag.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++served;
    // Sends small script pieces at once instead of letting the kernel merge them while it waits
    // for acknowledgements.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    handle(fd);
    ::close(fd);
  }
}

void FakeChatServer::handle(int fd) {
  // Read the request head and its Content-Length body.
  std::string raw;
  std::size_t head_end = std::string::npos;
  // Stays zero without a Content-Length header, so such a request is complete as soon as its head
  // is.
  std::size_t need = 0;
  char buf[65536];
  while (!stopping_ && raw.size() < kMaxRequestBytes) {
    // The 4 is the blank line "\r\n\r\n". With a head of 100 bytes and a body of 20, reading ends
    // at 124 bytes.
    if (head_end != std::string::npos && raw.size() >= head_end + 4 + need) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A client that closes before its request is complete is neither recorded nor answered.
    if (n <= 0) return;
    raw.append(buf, static_cast<std::size_t>(n));
    if (head_end == std::string::npos && (head_end = raw.find("\r\n\r\n")) != std::string::npos) {
      const std::string head_lower = lower(raw.substr(0, head_end));
      const std::size_t cl = head_lower.find("content-length:");
      // 15 is the length of "content-length:". stoul skips the space after it and stops at the end
      // of the digits.
      if (cl != std::string::npos) need = std::stoul(head_lower.substr(cl + 15));
    }
  }
  if (head_end == std::string::npos) return;

  RecordedRequest req;
  const std::string head = raw.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.find(' ', sp1 + 1);
  req.method = request_line.substr(0, sp1);
  req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // line_end sits on the "\r\n" before the next header line, hence the +2 below. The head excludes
  // its final "\r\n", so the last header finds no further break and ends the loop.
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t next = head.find("\r\n", line_end + 2);
    const std::string line = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A repeated header keeps only its last value.
      req.headers[lower(line.substr(0, colon))] = value;
    }
    line_end = next;
  }
  req.body = raw.substr(head_end + 4, need);
  {
    // Recorded before any of the script is sent, so a client that has seen response bytes will
    // find its request in the list.
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(req));
  }

  for (const ScriptStep& step : script_) {
    if (stopping_) return;
    if (step.kind == ScriptStep::pause) {
      if (!pause(step.duration)) return;
      continue;
    }
    std::size_t sent = 0;
    while (sent < step.bytes.size()) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) {
        if (stopping_) return;
        continue;
      }
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // could end the whole test process. A short send is continued from the new offset.
      const ssize_t n = ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        disconnected_early_ = true;
        return;
      }
      sent += static_cast<std::size_t>(n);
    }
  }
}

std::string FakeChatServer::head(int status, const std::string& content_type, const std::string& extra_headers) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  if (!content_type.empty()) h += "Content-Type: " + content_type + "\r\n";
  // No length is announced unless extra_headers does so, so the client takes the close of the
  // connection as the end of the body. Each line in extra_headers must bring its own "\r\n".
  return h + extra_headers + "Connection: close\r\n\r\n";
}

std::string FakeChatServer::sse_delta(const std::string& content) {
  using json::Value;
  const Value delta = Value::object({{"content", content}});
  const Value choice = Value::object({{"index", 0}, {"delta", delta}});
  return "data: " + json::write(Value::object({{"choices", Value::array({choice})}})) + "\n\n";
}

}  // namespace kivo::test
