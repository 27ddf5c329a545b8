#pragma once
// Asks the kernel's socket diagnostics about one TCP socket by its exact addresses: one small
// request, answered at once, however many sockets the machine holds.
#include "support/socket_peer/socket_row.hpp"

namespace kivo::socket_peer {

struct DiagAnswer {
  enum class Kind {
    Found,        // `row` is the socket
    Absent,       // no socket has these ends (any more)
    Unavailable,  // socket diagnostics cannot be asked here
  };
  Kind kind = Kind::Unavailable;
  SocketRow row;
};

// The socket whose own end is `ends.local` and whose far end is `ends.remote`: an IPv6 one, or for
// IPv4 ends one opened as an IPv4 socket or as an IPv6 one speaking to the IPv4 address.
DiagAnswer ask_socket_diag(const TcpEnds& ends);

}  // namespace kivo::socket_peer
