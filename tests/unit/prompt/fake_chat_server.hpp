#pragma once
// A scripted HTTP server on 127.0.0.1 for the engine tests and benchmarks. Each accepted connection
// has its request read and recorded, then the script runs byte for byte: send, pause, close.
// Everything is bounded: pauses end when the server stops, and the server stops in its destructor.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

struct ScriptStep {
  enum Kind { send, pause } kind = send;
  std::string bytes;
  std::chrono::milliseconds duration{0};

  static ScriptStep bytes_of(std::string b) { return {send, std::move(b), {}}; }
  static ScriptStep wait(std::chrono::milliseconds d) { return {pause, {}, d}; }
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class FakeChatServer {
 public:
  enum class Listen { loopback, everywhere };
  // On 127.0.0.1, or on every address of the machine (IPv4 and IPv6).
  explicit FakeChatServer(std::vector<ScriptStep> script, Listen on = Listen::loopback);
  ~FakeChatServer();
  FakeChatServer(const FakeChatServer&) = delete;
  FakeChatServer& operator=(const FakeChatServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::vector<RecordedRequest> requests() const;
  // True once the client went away while the script was still sending (a stopped transfer).
  bool client_disconnected_early() const { return disconnected_early_; }
  void stop();

  // Response pieces.
  static std::string head(int status, const std::string& content_type = "text/event-stream",
                          const std::string& extra_headers = "");
  static std::string sse_delta(const std::string& content);  // "data: {...}\n\n"

 private:
  void serve();
  void handle(int fd);
  bool pause(std::chrono::milliseconds d);

  std::vector<ScriptStep> script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> disconnected_early_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace kivo::test
