#pragma once
// Which addresses lead back to this machine. The system reaches its own addresses through loopback
// whichever interface holds them, so a server another user runs on 0.0.0.0 answers on the LAN
// address as it does on 127.0.0.1: both are judged, and neither may go through a proxy.
#include <netinet/in.h>

#include <optional>
#include <string_view>
#include <vector>

namespace kivo::socket_peer {

// An IP address written as text (a.b.c.d; IPv6 in any of its forms, with or without brackets and a
// zone), IPv4 held as ::ffff:a.b.c.d; nothing for a name.
std::optional<in6_addr> parse_ip(std::string_view text);

// The addresses the machine's interfaces hold now, IPv4 ones as ::ffff:a.b.c.d.
std::vector<in6_addr> interface_addresses();

// Loopback in any form (127.0.0.0/8, ::1, ::ffff:127.x.y.z), the unspecified address (which the
// system connects to loopback), or one of `own`.
bool leads_to_this_machine(const in6_addr& address, const std::vector<in6_addr>& own);

// The same for a URL's host (brackets kept or not): an address, "localhost" or a name under it, or
// a name that resolves to such an address within two seconds. `resolve` false judges names by
// their spelling alone.
bool host_leads_to_this_machine(std::string_view host, bool resolve);

}  // namespace kivo::socket_peer
