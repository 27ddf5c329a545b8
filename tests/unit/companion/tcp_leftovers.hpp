#pragma once
// Waiting for a closed client's socket to linger as a leftover in the kernel's table, so a test can
// look it up in exactly that state.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "support/socket_peer/socket_table.hpp"

namespace kivo::agent_bridge::testing {

using socket_peer::table_row;
using socket_peer::TcpEnds;

// The ends of a connected IPv4 socket as seen from it.
inline TcpEnds ends_of(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t local_len = sizeof local, remote_len = sizeof remote;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len);
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_len);
  return TcpEnds{local.sin_addr, local.sin_port, remote.sin_addr, remote.sin_port};
}

// The same connection seen from the other end.
inline TcpEnds reversed(const TcpEnds& e) { return TcpEnds{e.remote, e.remote_port, e.local, e.local_port}; }

// Waits (up to 10 s) until the kernel lists the socket with `ends` as a closed connection's
// leftover: the time-wait timer, under uid 0.
inline bool lingers_as_leftover(const TcpEnds& ends) {
  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    const auto row = table_row("/proc/net/tcp", false, ends);
    if (row && row->timer == 3) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace kivo::agent_bridge::testing
