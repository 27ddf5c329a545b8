// Who holds the far end of a loopback connection, over real sockets: this user's client, another
// user's, a client that already closed (its socket lingers under uid 0), a listener that holds the
// connection half-open; and the text tables read where socket diagnostics cannot be asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bridge_sockets.hpp"
#include "other_user.hpp"
#include "support/socket_peer/peer_user.hpp"
#include "support/socket_peer/socket_table.hpp"
#include "tcp_leftovers.hpp"

using namespace kivo::agent_bridge;
using namespace kivo::socket_peer;
using namespace kivo::agent_bridge::testing;
using namespace kivo::testing;

// Makes each kind of far end with real sockets and asks peer_uid() about it. An owner is expected
// only while the other socket is open and fully connected; the answer is otherwise empty, never
// uid 0 taken from a leftover row.
TEST(AgentBridgePeer, NamesTheFarEndsUserOnlyWhileItsSocketIsOpen) {
  unsigned short port = 0;
  const int listener = listen_loopback(8, &port);
  ASSERT_GE(listener, 0);

  for (const bool v6 : {false, true}) {
    SCOPED_TRACE(v6 ? "this user's IPv6 socket speaking to 127.0.0.1" : "this user's IPv4 socket");
    const int client = v6 ? connect_tcp_over_ipv6(port) : connect_tcp(port);
    ASSERT_GE(client, 0);
    const int served = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(peer_uid(served), std::optional<uid_t>(::geteuid())) << "the bridge asking about its client";
    if (!v6) EXPECT_EQ(peer_uid(client), std::optional<uid_t>(::geteuid())) << "a client asking about the listener";
    ::close(client);
    ::close(served);
  }

  {
    SCOPED_TRACE("a client that closed at once: its socket lingers under uid 0 and names nobody");
    const int client = connect_tcp(port);
    ASSERT_GE(client, 0);
    const int served = ::accept(listener, nullptr, nullptr);
    // Must be read before the close: afterwards the descriptor is gone, and the leftover can be
    // found only by its addresses and ports.
    const TcpEnds client_ends = ends_of(client);
    ::close(client);
    // Makes sure the closed client really has left such a row, so that the empty answer below is
    // about the leftover.
    ASSERT_TRUE(lingers_as_leftover(client_ends));
    EXPECT_EQ(peer_uid(served), std::nullopt);
    ::close(served);
  }

  {
    SCOPED_TRACE("a listener that holds the connection half-open: its side is listed under uid 0");
    unsigned short deferred_port = 0;
    const int deferred = listen_loopback(8, &deferred_port, true);
    ASSERT_GE(deferred, 0);
    // The connect succeeds although the listener's side is not open yet. No byte is sent, which
    // keeps it half-open, and accept() is not called because it would have nothing to return.
    const int client = connect_tcp(deferred_port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(peer_uid(client), std::nullopt);
    ::close(client);
    ::close(deferred);
  }

  // Only root can take on another uid; for anyone else this part is left out and the rest of the
  // test still counts.
  if (::geteuid() == 0) {
    SCOPED_TRACE("another user's client");
    const uid_t other = unused_uid();
    ChildAs client;
    ASSERT_TRUE(connect_as(client, other, [port] { return connect_tcp(port); }));
    const int served = ::accept(listener, nullptr, nullptr);
    // Asked before client.finish(), since a socket that has closed names nobody.
    EXPECT_EQ(peer_uid(served), std::optional<uid_t>(other));
    EXPECT_EQ(client.finish(), 0);
    ::close(served);
  }
  ::close(listener);
}

// Where socket diagnostics cannot be asked the text tables are read: the same rows name nobody.
TEST(AgentBridgePeer, TheTextTablesNameNobodyForLeftoversHalfOpenRowsAndListeners) {
  struct Row {
    const char* what;
    // The state alone does not decide: 05 appears with timer 02 as a socket that still has its
    // owner, and with timer 03 as a leftover.
    const char* state_and_timer;  // "st tx:rx tr:when" as the table writes them
    // Nor does the uid alone: the half-open and listener rows carry 1000 and still name nobody.
    unsigned uid;
    std::optional<uid_t> owner;
  } rows[] = {
      {"open connection", "01 00000000:00000000 00:00000000", 1000, 1000},
      {"closing after the far end's close", "08 00000000:00000000 00:00000000", 1000, 1000},
      {"half-closed, still open", "05 00000000:00000000 02:00000F3C", 1000, 1000},
      {"time-wait leftover", "06 00000000:00000000 03:00000F3C", 0, std::nullopt},
      {"fin-wait-2 leftover of a closed socket", "05 00000000:00000000 03:00000F3C", 0, std::nullopt},
      {"half-open connection", "03 00000000:00000000 01:00000061", 1000, std::nullopt},
      {"listener", "0A 00000000:00000000 00:00000000", 1000, std::nullopt},
  };
  // A writable array, because mkstemp() replaces the X's in place.
  char path[] = "/tmp/kivo-tcp-table-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    // The block closes the stream, and so flushes it, before table_row() opens the file.
    std::ofstream table(path);
    table << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    int sl = 0;
    for (const Row& row : rows) {
      char line[256];
      // Each row a connection from 127.0.0.1:40000+n to 127.0.0.1:27431.
      std::snprintf(line, sizeof line, "%4d: 0100007F:%04X 0100007F:6B27 %s 00000000 %5u        0 %d 1\n", sl,
                    40000 + sl, row.state_and_timer, row.uid, 50000 + sl);
      table << line;
      ++sl;
    }
  }
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  for (int n = 0; n < static_cast<int>(std::size(rows)); ++n) {
    SCOPED_TRACE(rows[n].what);
    // Here the ports go in network order, unlike in the table's text. The local port 40000 + n is
    // what picks out row n, as the other three values are the same for every row.
    const auto row = table_row(path, false, TcpEnds{loopback, htons(40000 + n), loopback, htons(27431)});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row_owner(*row), rows[n].owner);
  }
  // Differs from the first row only in the local port, so a match on the far end alone is not
  // enough.
  EXPECT_FALSE(table_row(path, false, TcpEnds{loopback, htons(39999), loopback, htons(27431)}).has_value());
  ::unlink(path);
}
