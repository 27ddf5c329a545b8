// The program itself, started as a user or a script starts it: the command line, the signals that
// end it, and one instance per user and configuration directory.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "support/json.hpp"
#include "child_wait.hpp"
#include "eventually.hpp"

extern char** environ;

namespace kivo::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path program() {
  const char* dir = std::getenv("KIVO_BINARY_DIR");
  return fs::path(dir && *dir ? dir : KIVO_TEST_BINARY_DIR) / "kivo-tovli";
}

// A scratch home with its own config, cache and runtime directories.
struct Home {
  Home() {
    static int n = 0;
    dir = fs::temp_directory_path() / ("kivo-launch-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "cache");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

class Launch {
 public:
  Launch(const std::vector<std::string>& args, const Home& home, const fs::path& runtime = {}) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
          entry.rfind("KIVO_HEADLESS_PORT=", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back("HOME=" + home.dir.string());
    env.push_back("XDG_CONFIG_HOME=" + (home.dir / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home.dir / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (runtime.empty() ? home.dir / "runtime" : runtime).string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program().string();
    std::vector<std::string> argv_text{path};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Launch() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Standard output up to the first line end (the ready line), within the time.
  std::string first_line(std::chrono::milliseconds within = 20s) {
    auto end = std::chrono::steady_clock::now() + within;
    while (out_text_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (!pump(out_, out_text_)) break;
    }
    while (pump(err_, err_text_)) {}
    return out_text_.substr(0, out_text_.find('\n'));
  }
  // True once the program's own code runs: it holds SIGTERM (before its first constructor) or
  // catches it (from main on), within the time.
  bool guards_sigterm(std::chrono::milliseconds within = 10s) {
    auto end = std::chrono::steady_clock::now() + within;
    const unsigned long long bit = 1ull << (SIGTERM - 1);
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      std::string line;
      while (std::getline(status, line))
        if ((line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0) && (std::stoull(line.substr(7), nullptr, 16) & bit))
          return true;
      std::this_thread::yield();
    }
    return false;
  }
  // The exit status, or -1 when the program has not ended within the time (or died of a signal).
  int wait(std::chrono::milliseconds within = 10s) {
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        while (pump(out_, out_text_)) {}
        while (pump(err_, err_text_)) {}
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  bool stop() { return kivo::testing::stop_process(pid_); }
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  static bool pump(int fd, std::string& into) {
    char buf[4096];
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = 0;
  int out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

int port_of(const std::string& ready) {
  auto at = ready.find("port=");
  return at == std::string::npos ? 0 : std::stoi(ready.substr(at + 5));
}
std::string token_of(const std::string& ready) {
  auto at = ready.find("token=");
  return at == std::string::npos ? "" : ready.substr(at + 6, 32);
}

// Sends a sim operation to the run that printed `ready`; the answer's body.
std::string sim(const std::string& ready, const std::string& op) {
  httplib::Client client("127.0.0.1", port_of(ready));
  auto res = client.Post("/__kivo/sim", {{"X-Kivo-Token", token_of(ready)}}, op, "application/json");
  return res ? res->body : "";
}

// Whether the run that printed `ready` shows its panel.
// The optimizer window as the simulated desktop has it; null when the answer lacks it.
json::Value optimizer_window(const std::string& ready) {
  auto state = json::parse(sim(ready, R"({"op":"state"})"));
  const json::Value* windows = state ? state->find("value") : nullptr;
  windows = windows ? windows->find("windows") : nullptr;
  if (!windows || !windows->is_array()) return json::Value();
  for (const auto& w : windows->as_array())
    if (w.find("label") && w.find("label")->as_string() == "optimizer") return w;
  return json::Value();
}

bool optimizer_visible(const std::string& ready) {
  const json::Value w = optimizer_window(ready);
  return w.find("visible") && w.find("visible")->as_bool();
}

// Shown, and come into place from where an opening lays it out off-screen (both read from one
// answer: a hidden panel stands on the screen too).
bool optimizer_in_place(const std::string& ready) {
  const json::Value w = optimizer_window(ready);
  return w.find("visible") && w.find("visible")->as_bool() && w.find("x") && w.find("x")->as_double() >= 0;
}

// Calls a command as the optimizer page would; whether it answered ok.
bool invoke_as_panel(const std::string& ready, const std::string& command, const std::string& args) {
  httplib::Client client("127.0.0.1", port_of(ready));
  auto res = client.Post("/__kivo/invoke", {{"X-Kivo-Token", token_of(ready)}},
                         R"({"window":"optimizer","command":")" + command + R"(","args":)" + args + "}",
                         "application/json");
  return res && res->body.find(R"("ok":true)") != std::string::npos;
}

// No browser shows the panel's page here, so the test plays its part once the panel opens: the page
// reports its height, then that it painted at the window's size; the opening panel comes into view
// after that has stayed so for a moment (a report sent again would start the wait anew).
bool panel_page_painted_and_in_place(const std::string& ready, bool& reported) {
  const json::Value w = optimizer_window(ready);
  if (!w.find("visible") || !w.find("visible")->as_bool() || !w.find("width") || !w.find("height")) return false;
  if (!reported) {
    constexpr double kSimScale = 2.0;  // the simulated monitor; the state tells device pixels, pages CSS pixels
    const double width = w.find("width")->as_double() / kSimScale, height = w.find("height")->as_double() / kSimScale;
    reported = invoke_as_panel(ready, "fit_optimizer_height",
                               R"({"height":)" + std::to_string(static_cast<int>(height)) + "}") &&
               invoke_as_panel(ready, "report_optimizer_painted",
                               R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}");
  }
  return optimizer_in_place(ready);
}

TEST(ProgramLaunch, HelpVersionAndUnknownOptions) {
  Home home;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts, err_starts;
  } cases[] = {
      {{"--help"}, 0, "Usage: kivo-tovli", ""},
      {{"-h"}, 0, "Usage: kivo-tovli", ""},
      {{"--version"}, 0, "KivoTovli 2.1.7\n", ""},
      // An option that takes a value and lacks it is still an error.
      {{"--notify"}, 2, "", "kivo-tovli: usage: kivo-tovli --notify"},
      {{"--notify", "done", "--agent"}, 2, "", "kivo-tovli: --agent needs a name"},
  };
  for (const auto& c : cases) {
    Launch run(c.args, home);
    EXPECT_EQ(run.wait(), c.status) << c.args[0];
    EXPECT_EQ(run.out().rfind(c.out_starts, 0), 0u) << run.out();
    EXPECT_EQ(run.err().rfind(c.err_starts, 0), 0u) << run.err();
    if (c.status == 2) {
      EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '\n'), 1) << run.err();
    }
  }
}

// A launcher may append arguments of its own: the run goes on as if they were not there, with one
// line naming them. None of these is the login item's launch, so a fresh home opens the onboarding.
TEST(ProgramLaunch, ArgumentsWithNoMeaningDoNotStopTheRun) {
  const std::vector<std::vector<std::string>> launches = {
      {"--headless", "foo"}, {"--headless", "--AUTOSTART"}, {"--autostart=1", "--headless"}};
  for (const auto& args : launches) {
    Home home;
    Launch run(args, home);
    const std::string ready = run.first_line();
    ASSERT_EQ(ready.rfind("KIVO_HEADLESS_READY", 0), 0u) << args[1] << ": " << run.err();
    EXPECT_TRUE(kivo::testing::eventually([&] { return optimizer_visible(ready); })) << args[1];
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << args[1];
    const std::string stray = args[0] == "--headless" ? args[1] : args[0];
    const std::string line = "kivo-tovli: ignoring arguments with no meaning: '" + stray + "'\n";
    const auto at = run.err().find(line);
    EXPECT_NE(at, std::string::npos) << run.err();
    EXPECT_EQ(run.err().find("ignoring", at + line.size()), std::string::npos) << "said once: " << run.err();
    EXPECT_EQ(run.err().find("unknown option"), std::string::npos) << run.err();
  }
}

// SIGTERM or SIGINT at any moment of a run ends it with status 0, even while it is still starting.
TEST(ProgramLaunch, TerminationSignalsEndTheRunCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    Home home;
    Launch ready({"--headless"}, home);
    ASSERT_EQ(ready.first_line().rfind("KIVO_HEADLESS_READY", 0), 0u);
    ready.signal(sig);
    EXPECT_EQ(ready.wait(), 0) << sig;
  }
  // From the program's first code on (before any constructor of it or its libraries), long before
  // the ready line, many times over. Earlier, while the system still loads the program, no code
  // of it can run: only the process that starts it could hold the signal then.
  for (auto delay : {0ms, 5ms, 10ms, 20ms}) {
    for (int i = 0; i < 20; ++i) {
      Home home;
      Launch early({"--headless"}, home);
      ASSERT_TRUE(early.guards_sigterm());
      if (delay > 0ms) std::this_thread::sleep_for(delay);
      early.signal(i % 4 == 3 ? SIGINT : SIGTERM);
      const int status = early.wait();
      ASSERT_EQ(status, 0) << "signal " << delay.count() << " ms after the program's code began (run " << i
                           << "): " << early.err();
    }
  }
}

// A record still waiting for its debounce delay is written before the program ends.
TEST(ProgramLaunch, TerminationSavesWhatWaitsToBeSaved) {
  Home home;
  Launch run({"--headless"}, home);
  std::string ready = run.first_line();
  ASSERT_EQ(ready.rfind("KIVO_HEADLESS_READY", 0), 0u);
  // The onboarding opens the panel a moment after the start; moves of a shown panel are saved.
  bool reported = false;
  ASSERT_TRUE(kivo::testing::eventually([&] { return panel_page_painted_and_in_place(ready, reported); }));
  for (const char* move : {R"({"op":"move_window","label":"optimizer","x":100,"y":120})",
                           R"({"op":"move_window","label":"optimizer","x":300,"y":320})"}) {
    std::string answer = sim(ready, move);
    ASSERT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
  }
  // A call answered on the main loop after the moves: their events have been handled (and the
  // bounds wait the 300 ms of their debounce).
  httplib::Client client("127.0.0.1", port_of(ready));
  auto res = client.Post("/__kivo/invoke", {{"X-Kivo-Token", token_of(ready)}},
                         R"({"window":"pet","command":"get_companion_enabled"})", "application/json");
  ASSERT_TRUE(res);
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
  std::ifstream saved(home.dir / "config" / "com.kivotovli.kivo" / "optimizer_bounds.json");
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  auto bounds = json::parse(text);
  ASSERT_TRUE(bounds.ok()) << text;
  EXPECT_TRUE(bounds->find("customized") && bounds->find("customized")->as_bool()) << text;
}

TEST(ProgramLaunch, ASecondLaunchForTheSameFilesShowsTheFirstOnesPanel) {
  Home home;
  // Launched at login: no onboarding opens the panel by itself.
  Launch first({"--headless", "--autostart"}, home);
  std::string ready = first.first_line();
  ASSERT_EQ(ready.rfind("KIVO_HEADLESS_READY", 0), 0u);

  std::this_thread::sleep_for(600ms);
  ASSERT_FALSE(optimizer_visible(ready));

  Launch second({"--headless"}, home);
  EXPECT_EQ(second.wait(), 0) << second.err();
  EXPECT_EQ(second.out(), "") << "the second launch must not serve";
  EXPECT_NE(second.err().find("already running"), std::string::npos) << second.err();
  EXPECT_TRUE(kivo::testing::eventually([&] { return optimizer_visible(ready); }));
  EXPECT_TRUE(first.running());

  // Another configuration directory is another instance; --notify never hands over.
  Home other;
  Launch separate({"--headless"}, other, home.dir / "runtime");
  EXPECT_EQ(separate.first_line().rfind("KIVO_HEADLESS_READY", 0), 0u) << separate.err();
  Launch notify({"--notify", "no-such-status"}, home);
  notify.wait();
  EXPECT_EQ(notify.err().find("already running"), std::string::npos) << notify.err();

  // Once the first one ends, the next launch runs.
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  Launch next({"--headless"}, home);
  EXPECT_EQ(next.first_line().rfind("KIVO_HEADLESS_READY", 0), 0u) << next.err();
}

// A runtime folder others can write holds neither the lock nor its socket: both go in the
// configuration folder, and a second launch is still kept out (and shows the first one's panel).
TEST(ProgramLaunch, ARuntimeDirectoryOthersCanWriteIsNotTrustedAndTheGuardHoldsAllTheSame) {
  Home home;
  fs::path shared = home.dir / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  Launch run({"--headless", "--autostart"}, home, shared);
  const std::string ready = run.first_line();
  ASSERT_EQ(ready.rfind("KIVO_HEADLESS_READY", 0), 0u) << run.err();
  EXPECT_NE(run.err().find("the instance lock is kept in " + (home.dir / "config" / "com.kivotovli.kivo").string()),
            std::string::npos)
      << run.err();
  EXPECT_TRUE(fs::is_empty(shared));

  Launch second({"--headless"}, home, shared);
  EXPECT_EQ(second.wait(), 0) << second.err();
  EXPECT_EQ(second.out(), "") << "the second launch must not serve";
  EXPECT_NE(second.err().find("already running"), std::string::npos) << second.err();
  EXPECT_TRUE(kivo::testing::eventually([&] { return optimizer_visible(ready); }));
  EXPECT_TRUE(run.running());
}

// A launch that meets an instance holding the lock without answering (stopped here, as one on its
// way out is busy with its last saves) waits for it: it starts once that one is gone, and where
// it never goes, says that it did not start and ends with status 1, never 0 with nothing running.
// So does each of a dozen at once, more than the hand-over socket's backlog takes: none hangs in
// connect().
TEST(ProgramLaunch, ALaunchThatMeetsAnInstanceOnItsWayOutStartsOnceItIsGoneOrSaysItDidNot) {
  Home home;
  Launch first({"--headless", "--autostart"}, home);
  ASSERT_EQ(first.first_line().rfind("KIVO_HEADLESS_READY", 0), 0u) << first.err();
  ASSERT_TRUE(first.stop());

  std::vector<std::unique_ptr<Launch>> refused;
  for (int i = 0; i < 12; ++i) refused.push_back(std::make_unique<Launch>(std::vector<std::string>{"--headless"}, home));
  for (auto& launch : refused) {
    EXPECT_EQ(launch->wait(60s), 1) << launch->err();
    EXPECT_EQ(launch->out(), "");
    EXPECT_NE(launch->err().find("KivoTovli did not start: another instance holds its lock"), std::string::npos)
        << launch->err();
  }

  Launch next({"--headless"}, home);
  ASSERT_TRUE(kivo::testing::eventually([&] {
    next.first_line(10ms);
    return next.err().find("waiting for it to end") != std::string::npos;
  })) << next.err();
  first.signal(SIGKILL);
  EXPECT_EQ(next.first_line(60s).rfind("KIVO_HEADLESS_READY", 0), 0u) << next.err();
}

// A launch right after the tray's Quit, during its farewell, hears that the run is leaving: it
// waits for it to end and starts as the instance, never ending with 0 while nothing runs.
TEST(ProgramLaunch, ALaunchRightAfterTheTraysQuitStartsOnceTheRunHasEnded) {
  Home home;
  Launch first({"--headless", "--autostart"}, home);
  const std::string ready = first.first_line();
  ASSERT_EQ(ready.rfind("KIVO_HEADLESS_READY", 0), 0u) << first.err();
  ASSERT_NE(sim(ready, R"({"op":"menu","id":"quit"})").find(R"("ok":true)"), std::string::npos);
  // Answered on the main loop after the Quit's handler: the farewell has begun.
  httplib::Client client("127.0.0.1", port_of(ready));
  (void)client.Post("/__kivo/invoke", {{"X-Kivo-Token", token_of(ready)}},
                    R"({"window":"pet","command":"get_companion_enabled"})", "application/json");
  Launch next({"--headless"}, home);
  EXPECT_EQ(next.first_line(60s).rfind("KIVO_HEADLESS_READY", 0), 0u) << next.err();
  EXPECT_EQ(first.wait(), 0) << first.err();
}

// A lock in the runtime folder that cannot be opened (a folder at its name here) stops the launch
// with status 1 and says why, rather than letting a second instance run unguarded; the next start
// after it is removed runs, and clears what a save cut short left in the configuration folder.
TEST(ProgramLaunch, ALockThatCannotBeOpenedStopsTheLaunchAndAStartClearsWhatCutSavesLeft) {
  Home home;
  Launch first({"--headless", "--autostart"}, home);
  ASSERT_EQ(first.first_line().rfind("KIVO_HEADLESS_READY", 0), 0u) << first.err();
  first.signal(SIGTERM);
  ASSERT_EQ(first.wait(), 0) << first.err();
  fs::path lock;
  for (const auto& entry : fs::directory_iterator(home.dir / "runtime"))
    if (entry.path().extension() == ".lock") lock = entry.path();
  ASSERT_FALSE(lock.empty()) << "no lock in the runtime folder";
  fs::remove(lock);
  fs::create_directory(lock);

  Launch refused({"--headless"}, home);
  EXPECT_EQ(refused.wait(), 1) << refused.err();
  EXPECT_EQ(refused.out(), "");
  EXPECT_NE(refused.err().find("not starting: the instance lock cannot be opened (" + lock.string() + ": Is a directory)"),
            std::string::npos)
      << refused.err();

  fs::remove(lock);
  const fs::path config = home.dir / "config" / "com.kivotovli.kivo";
  fs::create_directories(config);
  const fs::path cut_short = config / ".credentials.vault.json.tmp";
  std::ofstream(cut_short) << "{\"version\": 2}";
  Launch next({"--headless", "--autostart"}, home);
  EXPECT_EQ(next.first_line().rfind("KIVO_HEADLESS_READY", 0), 0u) << next.err();
  EXPECT_FALSE(fs::exists(cut_short));
}

}  // namespace
}  // namespace kivo::lib
