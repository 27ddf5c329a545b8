#include "https_server.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace kivo::test {
namespace {

struct Authority {
  fs::path dir;
  fs::path ca_cert, server_cert, server_key;
};

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// One authority and server certificate per test process.
const Authority& authority() {
  static Authority a;
  static std::once_flag once;
  std::call_once(once, [] {
    static TempDir dir;
    a.dir = dir.path();
    a.ca_cert = dir / "ca.pem";
    a.server_cert = dir / "server.pem";
    a.server_key = dir / "server.key";
    fs::path ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "ext.cnf";
    // Clients connect to an IP address, so the certificate must list it as an IP alternative name;
    // a common name alone is not enough for many verifiers.
    write_file(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=kivo-test-ca"
        " -keyout '" + ca_key.string() + "' -out '" + a.ca_cert.string() + "'");
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout '" +
        a.server_key.string() + "' -out '" + csr.string() + "'");
    run("openssl x509 -req -days 2 -in '" + csr.string() + "' -CA '" + a.ca_cert.string() + "' -CAkey '" +
        ca_key.string() + "' -CAcreateserial -extfile '" + ext.string() + "' -out '" + a.server_cert.string() + "'");
  });
  return a;
}

}  // namespace

HttpsServer::HttpsServer() {
  const Authority& a = authority();
  server_ = std::make_unique<httplib::SSLServer>(a.server_cert.c_str(), a.server_key.c_str());
  ca_env_ = std::make_unique<ScopedEnv>("KIVO_TEST_CA_BUNDLE", a.ca_cert.string());
}

void HttpsServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
  // The port is bound before the thread starts, so a bind failure is thrown to the caller and
  // port_ is already known here.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  server_->stop();
  // Joined after stop() has ended the listening loop; destroying a joinable std::thread would
  // terminate the process.
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace kivo::test
