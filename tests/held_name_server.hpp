#pragma once
// A name server on 127.0.0.1:53 (UDP) for a test's private network (private_network.hpp): the
// names it is given get an IPv4 address (and no IPv6 one), or "server failure"; every other name
// "no such name". A held name stays unanswered for the lookup that asks for it first until a later
// lookup (queries from another port) asks for it too: as a slow name server answers one resolver
// too late and the next one in time, with no clock in the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/text.hpp"

namespace kivo::test {

class HeldNameServer {
 public:
  enum class Answer { at_once, held, failure };
  struct Name {
    std::string name;  // "late.kivo.test"
    std::string ipv4;  // its address, for at_once and held
    Answer answer = Answer::at_once;
  };

  explicit HeldNameServer(std::vector<Name> names) : names_(std::move(names)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in here{};
    here.sin_family = AF_INET;
    here.sin_port = htons(53);
    here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&here), sizeof here) != 0 || ::pipe(stop_) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~HeldNameServer() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "s", 1);
      thread_.join();
    }
    for (const int fd : {fd_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  HeldNameServer(const HeldNameServer&) = delete;
  HeldNameServer& operator=(const HeldNameServer&) = delete;

  bool started() const { return thread_.joinable(); }

 private:
  struct Reply {
    sockaddr_in to;
    std::string bytes;
  };

  // The question's name (lower-case, dotted), type and where the question ends; false when unread.
  static bool read_question(const std::string& q, std::string& name, std::uint16_t& type, std::size_t& end) {
    std::size_t at = 12;
    while (at < q.size() && q[at] != 0) {
      const std::size_t length = static_cast<unsigned char>(q[at]);
      if (length > 63 || at + 1 + length > q.size()) return false;
      if (!name.empty()) name += '.';
      name += support::ascii_lower(q.substr(at + 1, length));
      at += 1 + length;
    }
    if (at + 5 > q.size()) return false;
    type = static_cast<std::uint16_t>((static_cast<unsigned char>(q[at + 1]) << 8) | static_cast<unsigned char>(q[at + 2]));
    end = at + 5;
    return true;
  }

  static void put16(std::string& out, unsigned value) {
    out += static_cast<char>((value >> 8) & 0xff);
    out += static_cast<char>(value & 0xff);
  }

  // The answer to query `q`, and in `held` the name when it is a held one.
  std::string answer_to(const std::string& q, std::string& held) const {
    held.clear();
    std::string name;
    std::uint16_t type = 0;
    std::size_t end = 0;
    if (q.size() < 12 || !read_question(q, name, type, end)) return {};
    const Name* known = nullptr;
    for (const Name& n : names_)
      if (n.name == name) known = &n;
    constexpr unsigned kServerFailure = 2, kNoSuchName = 3, kTypeA = 1;
    const unsigned code = !known ? kNoSuchName : known->answer == Answer::failure ? kServerFailure : 0;
    in_addr address{};
    const bool with_address = code == 0 && type == kTypeA && ::inet_pton(AF_INET, known->ipv4.c_str(), &address) == 1;
    if (known && known->answer == Answer::held) held = name;
    std::string out = q.substr(0, 2);  // the query's id
    put16(out, 0x8080 | (static_cast<unsigned char>(q[2]) & 0x01) << 8 | code);  // an answer, recursion as asked
    put16(out, 1);
    put16(out, with_address ? 1 : 0);
    put16(out, 0);
    put16(out, 0);
    out += q.substr(12, end - 12);
    if (with_address) {
      put16(out, 0xc00c);  // the question's name
      put16(out, kTypeA);
      put16(out, 1);  // IN
      put16(out, 0);
      put16(out, 0);  // kept for no time
      put16(out, 4);
      out.append(reinterpret_cast<const char*>(&address), 4);
    }
    return out;
  }

  void send(const Reply& reply) const {
    (void)::sendto(fd_, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&reply.to),
                   sizeof reply.to);
  }

  void serve() {
    struct Hold {
      int first_port = -1;  // the lookup that asked first
      bool released = false;
      std::vector<Reply> waiting;
    };
    std::map<std::string, Hold> holds;
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 || p[1].revents) return;
      char buffer[512];
      Reply reply{};
      socklen_t length = sizeof reply.to;
      const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&reply.to), &length);
      if (n <= 0) continue;
      std::string held;
      reply.bytes = answer_to(std::string(buffer, static_cast<std::size_t>(n)), held);
      if (reply.bytes.empty()) continue;
      if (!held.empty() && !holds[held].released) {
        Hold& hold = holds[held];
        if (hold.first_port < 0) hold.first_port = reply.to.sin_port;
        if (reply.to.sin_port == hold.first_port) {
          hold.waiting.push_back(reply);
          continue;
        }
        hold.released = true;
        for (const Reply& w : hold.waiting) send(w);
      }
      send(reply);
    }
  }

  std::vector<Name> names_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace kivo::test
