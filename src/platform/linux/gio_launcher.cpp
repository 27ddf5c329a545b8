/*
 * Hands addresses to the desktop's default application and starts programs, either waiting for
 * their output or leaving them to run. An address must pass the scheme check and a scan for
 * control characters before GIO sees it. The waiting run goes in a fixed order: spawn, close the
 * write end, drain the pipe, then reap the child.
 */
#include "platform/linux/gio_launcher.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/child_argv.hpp"

extern char** environ;

namespace kivo::platform::linux_desktop {
namespace {

// With 1,048,000 bytes kept, a read of 4096 adds 576 and the rest is dropped.
constexpr std::size_t kMaxOutput = 1u << 20;

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Digits and signs may follow a letter but not lead: "a1:x" gives "a1", "1a:x" gives nothing.
    if (!alpha && !(i > 0 && other)) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

support::Status<> GioLauncher::open_url(std::string_view url, bool https_only) {
  auto scheme = url_scheme(url);
  if (!scheme) return support::fail("not an address: " + std::string(url));
  if (https_only && *scheme != "https") return support::fail("only https addresses are opened");
  // Unsigned, so UTF-8 bytes from 0x80 up do not compare as negative. A NUL is refused here too;
  // it would cut the address short at c_str().
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return support::fail("the address holds a control character");
  GError* error = nullptr;
  std::string u(url);
  if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no application opens this address";
    if (error) g_error_free(error);
    return support::fail(message);
  }
  return support::Done{};
}

support::Result<ProcessOutcome> GioLauncher::run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps both ends out of the started program; the copy that dup2 makes on stdout
  // does not carry the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return support::fail(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  auto argv = support::child_argv(program, args);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process holds a write end, the read loop below would never see end of file.
  close(fds[1]);
  // posix_spawnp returns the error number itself, so rc is used and not errno.
  if (rc != 0) {
    close(fds[0]);
    return support::fail(program + ": " + std::strerror(rc));
  }
  ProcessOutcome outcome;
  char buf[4096];
  while (true) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Keep reading past the bound so the child never blocks on a full pipe.
    if (outcome.output.size() < kMaxOutput)
      outcome.output.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxOutput - outcome.output.size()));
  }
  close(fds[0]);
  int status = 0;
  // Reaped only after the drain: waiting first could hang on a child blocked by a full pipe.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return support::fail(std::strerror(errno));
  }
  // Exit code 3 gives 3; a child ended by a signal gives -1.
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

support::Status<> GioLauncher::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  // Holds borrowed pointers into program and args, which must stay unchanged until the spawn call
  // returns; the null entry marks the end.
  std::vector<gchar*> argv;
  argv.push_back(const_cast<gchar*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // GLib reaps the child; it outlives us when we exit first.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "cannot start " + program;
    if (error) g_error_free(error);
    return support::fail(message);
  }
  return support::Done{};
}

}  // namespace kivo::platform::linux_desktop
