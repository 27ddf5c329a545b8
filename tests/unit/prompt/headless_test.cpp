// The two commands end to end: `kivo-tovli --headless` is started, a page call goes through its
// loopback host, the chat endpoint is the scripted server, and the page's event stream is read.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/json.hpp"
#include "unit/prompt/fake_chat_server.hpp"
#include "eventually.hpp"

// Runs the built program as a child process and checks over HTTP what its page commands answer,
// stream and send to a chat endpoint. HeadlessProgram starts the child and reads the port and
// token from its stdout; invoke posts one command with that token, and EventReader follows the
// event stream with it. Both take their URL from the program, so start has to succeed first. A
// test that checks streamed chunks opens its reader before it invokes the command. The endpoint is
// a FakeChatServer, whose recorded requests show what the program sent out.
extern char** environ;

namespace {

using kivo::test::FakeChatServer;
using kivo::test::ScriptStep;
namespace json = kivo::json;
namespace fs = std::filesystem;

// The program under test, started with its files in a temporary home and stopped by its pid.
class HeadlessProgram {
 public:
  // Returns true once the ready line has been parsed. If that line is missing or malformed the
  // child may still be running; stopping it and removing the home are left to the destructor.
  bool start(const fs::path& binary) {
    // The pid keeps test processes that run side by side apart. Tests within one process share the
    // path, which works because the destructor removes it before the next program starts.
    home_ = fs::temp_directory_path() / ("kivo-prompt-headless-" + std::to_string(::getpid()));
    fs::create_directories(home_ / "config");
    fs::create_directories(home_ / "cache");
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Inherited entries that would point the child at the real home are dropped rather than
    // overridden: with a name listed twice, a lookup commonly finds the first, which would be the
    // inherited one.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("KIVO_HEADLESS_PORT=", 0) == 0)
        continue;
      env_text.push_back(entry);
    }
    env_text.push_back("HOME=" + home_.string());
    env_text.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env_text.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    std::vector<char*> envp;
    // The pointers lead into the strings of env_text, so they are taken after its last push_back;
    // a reallocation would leave them dangling. The null that follows ends the array for
    // posix_spawn.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = binary.string();
    std::string flag = "--headless";
    char* argv[] = {path.data(), flag.data(), nullptr};
    // posix_spawn returns the error number itself instead of setting errno, and takes the path as
    // it stands, without searching PATH.
    const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      return false;
    }
    // The ready line: "KIVO_HEADLESS_READY port=<port> token=<token>", within 20 s.
    std::string text;
    char buf[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The line may come in pieces, so text grows until it holds a newline. Each poll waits 100 ms
    // at most, which lets the deadline be checked again while the child is silent.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      // Zero means that no writer is left, as when the child exits early. It can be seen because
      // the parent closed its own copy of the write end above.
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const auto port_at = text.find("port=");
    const auto token_at = text.find("token=");
    // rfind with position 0 tests for a prefix, so any output ahead of the ready line makes the
    // start fail.
    if (text.rfind("KIVO_HEADLESS_READY", 0) != 0 || port_at == std::string::npos || token_at == std::string::npos)
      return false;
    // For "KIVO_HEADLESS_READY port=40213 token=..." port_at is 20, so stoi starts at 25, reads
    // 40213 and stops at the space.
    port_ = std::stoi(text.substr(port_at + 5));
    // Exactly 32 characters are kept, which leaves out the newline and whatever was read after it.
    token_ = text.substr(token_at + 6, 32);
    return true;
  }

  ~HeadlessProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // The child gets about 5 s (50 tries, 100 ms apart) to end after SIGTERM before it is
      // killed.
      for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          // A reaped pid may be given to another process, so it is cleared to keep the SIGKILL
          // below from being sent to it.
          pid_ = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    std::error_code ec;
    // Runs after the child has been reaped, so the child no longer writes here. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& token() const { return token_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  std::string token_;
  fs::path home_;
};

// libcurl write callback; user is the string set as CURLOPT_WRITEDATA. Returning a count other
// than size * n would abort the transfer.
size_t append_to(char* p, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(p, size * n);
  return size * n;
}

// Posts one command and returns the host's answer, {"ok":true,"value":...} or
// {"ok":false,"error":...}. Text that does not parse, such as the empty answer of a failed
// transfer, comes back as a string value, so a failing comparison prints it.
json::Value invoke(const HeadlessProgram& program, const std::string& command, json::Value args) {
  const std::string body = json::write(
      json::Value::object({{"window", "optimizer"}, {"command", command}, {"args", std::move(args)}}));
  std::string answer;
  CURL* e = curl_easy_init();
  // curl_slist_append copies the text, so the temporary may go; the list itself is not copied and
  // must last until the transfer is over.
  curl_slist* headers = curl_slist_append(nullptr, ("X-Kivo-Token: " + program.token()).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  const std::string url = program.url("/__kivo/invoke");
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // libcurl keeps the pointer and does not copy the body, so body has to outlive
  // curl_easy_perform. Setting it also makes the request a POST.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, append_to);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_perform(e);
  curl_slist_free_all(headers);
  curl_easy_cleanup(e);
  auto parsed = json::parse(answer);
  return parsed.ok() ? *parsed : json::Value(answer);
}

// Reads the optimizer page's event stream on a thread until stopped; keeps the optimize chunks.
class EventReader {
 public:
  explicit EventReader(const HeadlessProgram& program)
      : url_(program.url("/__kivo/events?window=optimizer&token=" + program.token())) {
    // Started in the body, not in the initializer list: thread_ is declared before the flags,
    // buffer and mutex that run uses, which would not yet be constructed.
    thread_ = std::thread([this] { run(); });
    // Wait until the stream is open so that no event is missed.
    (void)kivo::testing::eventually([&] { return open_.load(); });
  }
  ~EventReader() {
    // Has to come before the join, since an open stream ends when on_progress sees the flag.
    // libcurl calls that about once a second on an idle transfer, so the join may take that long.
    stop_ = true;
    thread_.join();
  }
  // The payloads of "kivo://optimize-stream", once the final chunk has come (or 10 s passed).
  std::vector<std::string> chunks_until_done() {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(mu_);
        // A quote inside a delta is escaped in the JSON text, so streamed text that happens to
        // contain "done":true cannot match here.
        if (!chunks_.empty() && chunks_.back().find("\"done\":true") != std::string::npos) return chunks_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mu_);
    return chunks_;
  }

 private:
  static size_t on_data(char* p, size_t size, size_t n, void* user) {
    auto* self = static_cast<EventReader*>(user);
    self->buffer_.append(p, size * n);
    // Data arrives cut at arbitrary places: "data: {\"ev" stays in buffer_ until a later call
    // brings the rest and its newline. buffer_ is used on the reader thread alone and needs no
    // lock.
    for (std::size_t lf; (lf = self->buffer_.find('\n')) != std::string::npos;) {
      const std::string line = self->buffer_.substr(0, lf);
      self->buffer_.erase(0, lf + 1);
      if (line.rfind("data: ", 0) != 0) continue;
      auto v = json::parse(line.substr(6));
      if (!v.ok() || !v->find("event") || v->find("event")->as_string() != "kivo://optimize-stream") continue;
      std::lock_guard lock(self->mu_);
      self->chunks_.push_back(json::write(*v->find("payload")));
    }
    return size * n;
  }
  // The end of the response head means the host has subscribed this stream.
  static size_t on_header(char* p, size_t size, size_t n, void* user) {
    // libcurl passes the head line by line, the closing blank line included: that one is "\r\n",
    // two bytes, while a header line such as "A: b\r\n" is longer.
    if (n * size <= 2 && (n * size == 0 || p[0] == '\r' || p[0] == '\n')) static_cast<EventReader*>(user)->open_ = true;
    return size * n;
  }
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer, which ends run.
    return static_cast<EventReader*>(user)->stop_ ? 1 : 0;
  }
  void run() {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    // The progress callback is off by default; without this the stop flag would go unseen.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // Covers the whole transfer, not idle time: the stream is cut 30 s after it began, even while
    // events still arrive.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_perform(e);
    curl_easy_cleanup(e);
  }

  std::string url_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> open_{false};
  std::string buffer_;
  // Guards chunks_, which the reader thread fills while the test thread polls it.
  std::mutex mu_;
  std::vector<std::string> chunks_;
};

// An unset or empty KIVO_BINARY_DIR falls back to the directory compiled in.
fs::path program_path() {
  const char* dir = std::getenv("KIVO_BINARY_DIR");
  return fs::path(dir && *dir ? dir : KIVO_PROMPT_TEST_BUILD_DIR) / "kivo-tovli";
}

TEST(HeadlessCommands, StreamOptimizePromptAndConnectionTest) {
  const fs::path binary = program_path();
  if (!fs::exists(binary)) GTEST_SKIP() << binary << " is not built";
  // Declared before the reader and the servers, so it is destroyed last and the event stream is
  // closed while the host still runs.
  HeadlessProgram program;
  ASSERT_TRUE(program.start(binary));

  FakeChatServer chat({ScriptStep::bytes_of(FakeChatServer::head(200)),
                       ScriptStep::bytes_of(FakeChatServer::sse_delta("# Role\nA ")),
                       ScriptStep::bytes_of(FakeChatServer::sse_delta("reviewer")), ScriptStep::bytes_of("data: [DONE]\n\n")});
  EventReader events(program);
  const json::Value request = json::Value::object({{"rawInput", "review config.json --v 6"},
                                                   {"isAutoRole", false},
                                                   {"roleId", "general_structurer"},
                                                   {"roleTitle", "Reviewer"},
                                                   {"roleSystemSpec", "Careful."},
                                                   {"candidateRoles", json::Value::array()},
                                                   {"uiLocale", "en"},
                                                   {"apiBaseUrl", chat.base_url()},
                                                   {"apiKey", "k"},
                                                   {"modelName", "m"}});
  const json::Value answer = invoke(program, "stream_optimize_prompt", json::Value::object({{"request", request}}));
  EXPECT_EQ(json::write(answer), R"({"ok":true,"value":null})");
  // One payload per delta, then a closing one with an empty delta. The reply "# Role\nA reviewer"
  // holds neither "config.json" nor "--v 6" from rawInput, so both are listed as missing, and not
  // in the order of the input.
  const std::vector<std::string> expected = {
      R"({"delta":"# Role\nA ","done":false,"error":null,"matchedRoleId":null,"matchedRoleTitle":null})",
      R"({"delta":"reviewer","done":false,"error":null,"matchedRoleId":null,"matchedRoleTitle":null})",
      R"({"delta":"","done":true,"error":null,"matchedRoleId":null,"matchedRoleTitle":null,"triageTriggered":false,)"
      R"("missingHardTokens":["--v 6","config.json"]})",
  };
  EXPECT_EQ(events.chunks_until_done(), expected);

  // An empty request is to be refused with an error that names the missing field.
  const json::Value bad = invoke(program, "stream_optimize_prompt", json::Value::object({{"request", json::Value::object()}}));
  ASSERT_TRUE(bad.find("ok") && !bad.find("ok")->as_bool());
  EXPECT_NE(bad.find("error")->as_string().find("rawInput"), std::string::npos) << json::write(bad);

  FakeChatServer ping({ScriptStep::bytes_of(FakeChatServer::head(200, "application/json") + "{}")});
  const json::Value tested = invoke(
      program, "test_llm_connection",
      json::Value::object({{"req", json::Value::object({{"apiBaseUrl", ping.base_url()},
                                                         {"apiKey", "k"},
                                                         {"modelName", "m"},
                                                         {"uiLocale", "en"}})}}));
  ASSERT_TRUE(tested.find("ok") && tested.find("ok")->as_bool()) << json::write(tested);
  const json::Value& value = *tested.find("value");
  ASSERT_TRUE(value.find("latencyMs") && value.find("latencyMs")->is_int());
  const std::string n = std::to_string(value.find("latencyMs")->as_i64());
  // The latency differs from run to run, so the reported number is spliced into the expected text:
  // 12 gives "Connected (12 ms)". The last literal needs the delimiter x because its text contains
  // )" itself.
  EXPECT_EQ(json::write(value), R"({"ok":true,"latencyMs":)" + n + R"(,"message":"Connected ()" + n + R"x( ms)"})x");
  EXPECT_EQ(ping.requests().at(0).body,
            R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m","stream":false})");
}

}  // namespace

namespace {

// A page names the stored key instead of sending it (what a page sends can reach whoever takes the
// port after the run): the command takes the record's key for a blank one, and only for the two
// names of the record's keys; a key the page sends stands.
TEST(HeadlessCommands, APageNamesTheStoredKeyInsteadOfSendingIt) {
  const fs::path binary = program_path();
  if (!fs::exists(binary)) GTEST_SKIP() << binary << " is not built";
  HeadlessProgram program;
  ASSERT_TRUE(program.start(binary));
  // The whole record is fetched and altered, so the save below hands back the other fields as they
  // were.
  json::Value record = *invoke(program, "get_user_preferences", json::Value::object()).find("value")->find("preferences");
  // The spaces around stored-custom are deliberate: the header expected below carries the key
  // without them.
  record.set("clientProfile", json::Value::object({{"modelSettings", json::Value::object({{"providerMode", "custom"},
                                                                                          {"customApiKey", " stored-custom "},
                                                                                          {"deepseekApiKey", "stored-hosted"}})}}));
  const json::Value saved = invoke(program, "save_user_preferences",
                                   json::Value::object({{"preferences", record}, {"changed", json::Value::array({"clientProfile"})}}));
  ASSERT_TRUE(saved.find("ok") && saved.find("ok")->as_bool()) << json::write(saved);

  const struct {
    const char* stored;
    const char* key;
    const char* sent;  // the Authorization the endpoint gets; null: the call is refused, nothing sent
  } cases[] = {
      {"customApiKey", "", "Bearer stored-custom"},
      {"deepseekApiKey", "  ", "Bearer stored-hosted"},
      {"customApiKey", "typed", "Bearer typed"},
      {"installClientId", "", nullptr},
      {"", "", nullptr},
  };
  // A fresh server for each case, so its request list shows that case alone.
  for (const auto& c : cases) {
    FakeChatServer ping({ScriptStep::bytes_of(FakeChatServer::head(200, "application/json") + "{}")});
    const json::Value tested = invoke(
        program, "test_llm_connection",
        json::Value::object({{"req", json::Value::object({{"apiBaseUrl", ping.base_url()}, {"apiKey", c.key},
                                                           {"storedKey", c.stored}, {"modelName", "m"}, {"uiLocale", "en"}})}}));
    // A name that is not one of the two keys, or an empty one, gives the plain missing-key error,
    // and the endpoint must have received no request.
    if (!c.sent) {
      EXPECT_EQ(json::write(tested), R"({"ok":false,"error":"API Key is required."})") << c.stored;
      EXPECT_TRUE(ping.requests().empty());
      continue;
    }
    ASSERT_TRUE(tested.find("ok") && tested.find("ok")->as_bool()) << c.stored << " " << json::write(tested);
    ASSERT_EQ(ping.requests().size(), 1u);
    EXPECT_EQ(ping.requests()[0].headers.at("authorization"), c.sent) << c.stored;
  }

  // The rewrite takes the stored key the same way.
  FakeChatServer chat({ScriptStep::bytes_of(FakeChatServer::head(200)), ScriptStep::bytes_of("data: [DONE]\n\n")});
  // apiKey is left out altogether here, where the cases above sent it blank.
  const json::Value request = json::Value::object({{"rawInput", "hello"}, {"isAutoRole", false}, {"roleTitle", "R"},
                                                   {"roleSystemSpec", "S"}, {"candidateRoles", json::Value::array()},
                                                   {"uiLocale", "en"}, {"apiBaseUrl", chat.base_url()},
                                                   {"storedKey", "customApiKey"}, {"modelName", "m"}});
  (void)invoke(program, "stream_optimize_prompt", json::Value::object({{"request", request}}));
  ASSERT_EQ(chat.requests().size(), 1u);
  EXPECT_EQ(chat.requests()[0].headers.at("authorization"), "Bearer stored-custom");
}

}  // namespace
