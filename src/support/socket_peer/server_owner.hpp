#pragma once
// Whom the program trusts with what it sends to a server on this machine. Anyone on the machine can
// listen on a free loopback port, so a local model server that another user started would get the
// API key, the prompts and the text being rewritten, and would pick what is pasted back.
#include <sys/types.h>

#include <optional>
#include <string>

namespace kivo::socket_peer {

enum class ServerOwner {
  Trusted,      // the user, root or a system account (local model servers often run as one of their own)
  AnotherUser,  // another login account
  Unknown,      // the owner cannot be told (gone, or a user namespace that does not map it)
};

// The first uid of login accounts: UID_MIN in `login_defs` text (/etc/login.defs), 1000 when it
// names none. Accounts below it are the system's, made by its packages and its administrator.
uid_t first_login_uid(const std::string& login_defs);
uid_t first_login_uid();

// The verdict on a server's owner for a program running as `own`; `ambiguous` is the uid that
// users this user namespace does not map show as (support::ambiguous_owner_uid): whoever has it is
// unknown, even when it is `own`.
ServerOwner judge_server_owner(std::optional<uid_t> owner, uid_t own, uid_t first_login,
                               std::optional<uid_t> ambiguous);

// A client's connection by its numeric addresses, as a connection reports them ("127.0.0.1", "::1").
struct ClientConnection {
  std::string server_ip;
  int server_port = 0;
  std::string client_ip;
  int client_port = 0;
};

// Nothing when the server's end is not on this machine (loopback in any form, the unspecified
// address, which the system connects to loopback, an address the machine's interfaces hold, or one
// the kernel routes to the machine itself) or the server there is trusted; otherwise why nothing
// may be sent, naming the server's address.
// Asked once per connection, before the first byte is sent.
std::optional<std::string> refuse_local_server(const ClientConnection& connection);

}  // namespace kivo::socket_peer
