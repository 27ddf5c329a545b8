#pragma once
// A local HTTPS server on 127.0.0.1 with a certificate from a throw-away authority made by the
// openssl command line at test time. The authority is trusted only through the updater's
// test-only CA-bundle variable, set while the server lives.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "update_fixtures.hpp"

namespace httplib {
class Server;
}

namespace kivo::test {

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();

  httplib::Server& routes() { return *server_; }
  // Binds and serves on a thread of its own; call after adding routes.
  void start();
  std::string url(std::string_view path) const;
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<ScopedEnv> ca_env_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace kivo::test
