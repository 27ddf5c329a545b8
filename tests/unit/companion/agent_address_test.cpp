// Where the bridge listens and where --notify looks, as the environment says: the port and socket
// moves, the private socket in the user's runtime directory, and the command line that follows them.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_sockets.hpp"
#include "private_tmp.hpp"
#include "companion/agent_bridge/agent_address.hpp"
#include "companion/agent_bridge/agent_server.hpp"

// POSIX leaves this declaration to the program; run_program reads it to hand on the test's own
// variables.
extern char** environ;

using namespace kivo::agent_bridge;
using namespace std::chrono_literals;
using kivo::agent_bridge::testing::RuntimeDir;

namespace {

// Takes the place of the real environment. The lookup owns its map, so it does not depend on the
// table row, and a name not in the map gives nullopt, which differs from a variable set to
// nothing.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Runs the built program with `args`, its environment changed by `env` (an empty value removes a
// variable); the exit status and standard error.
std::pair<int, std::string> run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  const char* dir = std::getenv("KIVO_BINARY_DIR");
  std::string program = std::string(dir && *dir ? dir : KIVO_TEST_BINARY_DIR) + "/kivo-tovli";
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // Entries named in env are dropped here, so a changed variable appears once and one given as
    // empty is gone.
    if (!env.count(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) env_text.push_back(name + "=" + value);
  // Both lists point into the strings, so env_text and args_copy must be complete before their
  // pointers are taken: a later push_back could move the strings. posix_spawn needs each list to
  // end with a null.
  std::vector<char*> envp, argv{program.data()};
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args_copy = args;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err[2];
  // Close-on-exec keeps both pipe ends out of the program; the copy made as its standard error
  // does not carry the flag and stays open.
  if (::pipe2(err, O_CLOEXEC) != 0) return {-1, "pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(err[0]);
    return {-1, "cannot start " + program};
  }
  // Read to the end before waiting, or a program that fills the pipe would block while this one
  // waits for it. The end comes only because the parent has already closed its own write end.
  std::string said;
  char buf[512];
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

}  // namespace

TEST(AgentBridgeAddress, FromTheEnvironment) {
  RuntimeDir runtime;
  RuntimeDir shared(0777);
  // problems counts the messages bridge_address_from adds. A bad port or socket falls back to the
  // default with one message: 70000 is over 65535, and the long path has 121 characters, more than
  // a Unix socket address holds. An unusable runtime directory only leaves the private path empty,
  // with no message.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    BridgeAddress expected;
    std::size_t problems;
  } cases[] = {
      {"nothing set", {}, {std::string(kSocketPath), kBridgePort, ""}, 0},
      {"moved port and socket, private runtime dir",
       {{"KIVO_AGENT_BRIDGE_PORT", "40123"}, {"KIVO_AGENT_BRIDGE_SOCKET", "/tmp/k.sock"}, {"XDG_RUNTIME_DIR", runtime.path}},
       {"/tmp/k.sock", 40123, runtime.path + "/kivo-agent-bridge.sock"},
       0},
      {"runtime dir with a trailing slash", {{"XDG_RUNTIME_DIR", runtime.path + "/"}},
       {std::string(kSocketPath), kBridgePort, runtime.path + "/kivo-agent-bridge.sock"}, 0},
      {"port out of range", {{"KIVO_AGENT_BRIDGE_PORT", "70000"}}, {std::string(kSocketPath), kBridgePort, ""}, 1},
      {"port with text after it", {{"KIVO_AGENT_BRIDGE_PORT", "80x"}}, {std::string(kSocketPath), kBridgePort, ""}, 1},
      {"relative socket", {{"KIVO_AGENT_BRIDGE_SOCKET", "k.sock"}}, {std::string(kSocketPath), kBridgePort, ""}, 1},
      {"socket path too long", {{"KIVO_AGENT_BRIDGE_SOCKET", "/" + std::string(120, 'a')}},
       {std::string(kSocketPath), kBridgePort, ""}, 1},
      // Others could plant the private socket in these.
      {"runtime dir others can write", {{"XDG_RUNTIME_DIR", shared.path}}, {std::string(kSocketPath), kBridgePort, ""}, 0},
      {"relative runtime dir", {{"XDG_RUNTIME_DIR", "run/user"}}, {std::string(kSocketPath), kBridgePort, ""}, 0},
      {"missing runtime dir", {{"XDG_RUNTIME_DIR", runtime.path + "/gone"}}, {std::string(kSocketPath), kBridgePort, ""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> problems;
    const BridgeAddress got = bridge_address_from(env_of(c.env), &problems);
    EXPECT_EQ(got.socket_path, c.expected.socket_path);
    EXPECT_EQ(got.port, c.expected.port);
    EXPECT_EQ(got.private_socket_path, c.expected.private_socket_path);
    EXPECT_EQ(problems.size(), c.problems);
  }
  // Comes last, since it gives runtime away and the rows above need it to be the user's own. Only
  // root can do that.
  if (::geteuid() == 0) {
    // A directory of another user's is not this user's runtime directory.
    ASSERT_EQ(::chown(runtime.path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(private_socket_in(runtime.path), "");
  }
}

// The private socket is made and trusted only where no other user can change anything on the way.
TEST(AgentBridgeAddress, RuntimeDirOnAWayAnotherUserCanChangeIsRefused) {
  if (!kivo::test::can_share_tmp()) GTEST_SKIP() << "needs root and mount namespaces";
  using kivo::test::SharedTmp;
  const std::string home = SharedTmp::kHome;
  const std::string said = kivo::test::with_shared_tmp(
      [&] {
        // A folder open to all, and a link of the other user's that leads to the user's home.
        return ::mkdir("/tmp/shared", 0777) == 0 && ::symlink((home + "/run").c_str(), "/tmp/their-link") == 0;
      },
      [&] {
        // Both folders are the user's own with mode 0700, so only the way to them can be the
        // reason for a refusal.
        if (::mkdir("/tmp/shared/run", 0700) != 0 || ::mkdir((home + "/run").c_str(), 0700) != 0)
          return std::string("cannot make the runtime folders");
        std::string report;
        if (private_socket_in(home + "/run") != home + "/run/kivo-agent-bridge.sock") report += "own folder refused\n";
        // The link leads to the very folder accepted above, and is refused because its owner could
        // point it elsewhere.
        for (const std::string& dir : {std::string("/tmp/shared/run"), std::string("/tmp/their-link")})
          if (!private_socket_in(dir).empty()) report += dir + " was used\n";
        return report;
      });
  EXPECT_EQ(said, "");
}

// The command line looks where the environment moved the bridge: the TCP port, and the private
// socket in the runtime directory, tried after the well-known one.
TEST(AgentBridgeAddress, NotifyCommandLineFollowsTheEnvironment) {
  RuntimeDir runtime;
  const std::string none = "/tmp/kivo-no-bridge-" + std::to_string(::getpid()) + ".sock";
  ListenerOptions options;
  // Port 0 lets the kernel pick a free one, which tcp_port reports below.
  options.port = 0;
  // The bridge's ordinary socket sits where the program looks for the private one when
  // XDG_RUNTIME_DIR is runtime.path.
  options.socket_path = runtime.socket;
  std::mutex mutex;
  std::vector<std::string> delivered;
  // Declared after mutex and delivered, which its handler uses, so it is destroyed before them.
  BridgeListeners listeners;
  listeners.start(
      [&](const SanitizedAgentEvent& e) {
        std::lock_guard lock(mutex);
        delivered.push_back(e.to_json());
        return true;
      },
      options);
  const unsigned short port = listeners.tcp_port(3s);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(listeners.unix_listening(3s));

  // Each row leaves one way open. The first names the real port and removes XDG_RUNTIME_DIR; the
  // second gives port 1, where this bridge does not listen, and the real directory. In both, the
  // socket variable names a path without a bridge.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"over the moved port", {{"KIVO_AGENT_BRIDGE_PORT", std::to_string(port)}, {"KIVO_AGENT_BRIDGE_SOCKET", none}, {"XDG_RUNTIME_DIR", ""}}},
      {"over the private socket", {{"KIVO_AGENT_BRIDGE_PORT", "1"}, {"KIVO_AGENT_BRIDGE_SOCKET", none}, {"XDG_RUNTIME_DIR", runtime.path}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's name is the message, so a report left over from the first row cannot pass for the
    // second's.
    const auto [status, said] = run_program({"--notify", "done", c.name, "--agent", "CI"}, c.env);
    EXPECT_EQ(status, 0) << said;
    std::lock_guard lock(mutex);
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back(), std::string(R"({"status":"done","agent":"CI","message":")") + c.name + "\"}");
  }
  listeners.stop();
}
