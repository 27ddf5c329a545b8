#pragma once
// Whether the kernel delivers what is sent to an address to this machine itself. Besides the
// addresses its interfaces hold, a route of type local (`ip route add local 198.51.100.0/24 dev lo`)
// makes a whole range this machine's without any interface listing it, and a server bound to the
// unspecified address answers there.
#include <netinet/in.h>

namespace kivo::socket_peer {

// True when the kernel's route for `address` (IPv4 as ::ffff:a.b.c.d) is a local one, as this
// program's own connections are routed; false for any other route, no route, or when the kernel
// cannot be asked.
bool routed_to_this_machine(const in6_addr& address);

}  // namespace kivo::socket_peer
