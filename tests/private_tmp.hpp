#pragma once
// Tests as two local users sharing /tmp: a child process with a mount namespace of its own, where
// /tmp is a fresh tmpfs, /etc/group holds the users' groups, and /etc/passwd names the test user with a home inside it, so another
// user's folders can be planted there and the program run as the test user without HOME.
// Needs root; the machine's own /tmp and passwd file are never touched.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "child_wait.hpp"

namespace kivo::test {

struct SharedTmp {
  static constexpr uid_t kUser = 4242;   // the user the program runs as
  static constexpr uid_t kOther = 4343;  // the other local user
  static constexpr gid_t kSharedGroup = 4444;  // a group both users are members of
  static constexpr uid_t kNoEntry = 4545;  // a uid (and gid) the password and group databases do not name
  static constexpr const char* kHome = "/tmp/home-of-test-user";
  // With more_accounts(): a secondary group only the test user is in, and one that is another
  // account's primary group though only the test user is listed.
  static constexpr gid_t kAloneGroup = 4646;
  static constexpr gid_t kPrimaryOfAnother = 4747;
};

namespace private_tmp_detail {

inline bool write_all(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

inline std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Runs `body` in a forked child (changed as `prepare` says) and returns its report: what it
// wrote, or a note when it died.
inline std::string in_child(const std::function<bool()>& prepare, const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    std::string said = prepare() ? body() : std::string("the child could not be set up");
    write_all(report[1], said);
    ::_exit(0);
  }
  ::close(report[1]);
  // A child runs the program's start-up and more: a loaded machine gets minutes, not a life.
  constexpr std::chrono::seconds kChildLimit{120};
  bool closed = false;
  std::string said = kivo::testing::read_until_closed(report[0], closed, kChildLimit);
  ::close(report[0]);
  const auto status = kivo::testing::wait_child(pid, closed ? kChildLimit : std::chrono::seconds{0});
  if (!closed || !status) return said + " (the child did not end within 120 s and was killed)";
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) said += " (the child did not end normally)";
  return said;
}

// In a mount namespace of this process's own: `text` stands in for the system file `target` (a
// password or group database), from a fresh 0644 file in /tmp. May be called again to replace it.
inline bool bind_text_over(const char* target, const std::string& text) {
  char name[] = "/tmp/.kivo-test-db-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return false;
  const bool written = write_all(fd, text) && ::fchmod(fd, 0644) == 0;
  if (::close(fd) != 0 || !written) return false;
  return ::mount(name, target, nullptr, MS_BIND, nullptr) == 0;
}

// The test user (home kHome) and the other user, each with a private primary group.
inline std::string test_passwd() {
  return std::string("root:x:0:0:root:/root:/bin/sh\n") + "kivo-test:x:" + std::to_string(SharedTmp::kUser) + ":" +
         std::to_string(SharedTmp::kUser) + "::" + SharedTmp::kHome + ":/bin/sh\n" + "kivo-other:x:" +
         std::to_string(SharedTmp::kOther) + ":" + std::to_string(SharedTmp::kOther) + "::/nonexistent:/bin/sh\n";
}

// Each user's private group, and one group the two users share.
inline std::string test_groups() {
  const std::string user = std::to_string(SharedTmp::kUser), other = std::to_string(SharedTmp::kOther);
  return "root:x:0:\nkivo-test:x:" + user + ":\nkivo-other:x:" + other + ":\nkivo-shared:x:" +
         std::to_string(SharedTmp::kSharedGroup) + ":kivo-test,kivo-other\n";
}

inline bool make_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("kivo-test-tmp", "/tmp", "tmpfs", 0, "mode=1777") != 0) return false;
  if (!bind_text_over("/etc/passwd", test_passwd()) || !bind_text_over("/etc/group", test_groups())) return false;
  if (::mkdir(SharedTmp::kHome, 0700) != 0 || ::chown(SharedTmp::kHome, SharedTmp::kUser, SharedTmp::kUser) != 0)
    return false;
  return true;
}

// After make_namespace: the databases also name "att", whose primary group is the test user's own
// group (no list shows it), and the two groups of SharedTmp::kAloneGroup and kPrimaryOfAnother.
inline bool more_accounts() {
  const std::string passwd = test_passwd() + "att:x:12345:" + std::to_string(SharedTmp::kUser) +
                             "::/nonexistent:/bin/sh\natt2:x:12346:" + std::to_string(SharedTmp::kPrimaryOfAnother) +
                             "::/nonexistent:/bin/sh\n";
  const std::string groups = test_groups() + "kivo-test-x:x:" + std::to_string(SharedTmp::kAloneGroup) +
                             ":kivo-test\nkivo-test-y:x:" + std::to_string(SharedTmp::kPrimaryOfAnother) + ":kivo-test\n";
  return bind_text_over("/etc/passwd", passwd) && bind_text_over("/etc/group", groups);
}

inline bool make_folder(const std::string& path, uid_t owner, mode_t mode) {
  return ::mkdir(path.c_str(), mode) == 0 && ::chown(path.c_str(), owner, owner) == 0 && ::chmod(path.c_str(), mode) == 0;
}

inline bool become(uid_t uid) { return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0; }

inline bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write_all(fd, text);
  return ::close(fd) == 0 && written;
}

// Enters a user namespace that maps only this user and group onto themselves (as `unshare -c`):
// everyone else's files, root's included, show the overflow uid there.
inline bool map_only_self() {
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
  // A changed uid made the process undumpable, which leaves /proc/self/*_map to root.
  if (::prctl(PR_SET_DUMPABLE, 1) != 0 || ::unshare(CLONE_NEWUSER) != 0) return false;
  return write_file("/proc/self/setgroups", "deny") && write_file("/proc/self/uid_map", uid + " " + uid + " 1\n") &&
         write_file("/proc/self/gid_map", gid + " " + gid + " 1\n");
}

// After make_namespace: a small file system of its own at `dir` (made when missing), where
// `before` puts what must be there, then filled to the last byte, so that every write there fails
// with ENOSPC, as on a full disk.
inline bool full_disk_at(const std::string& dir, const std::function<bool()>& before) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || ::mount("kivo-test-full", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0 || !before()) return false;
  const int fd = ::open((dir + "/.filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const bool full = errno == ENOSPC;
  return ::close(fd) == 0 && full;
}

}  // namespace private_tmp_detail

// Whether this machine lets a test make the namespace (root, and mounts allowed).
inline bool can_share_tmp() {
  if (::geteuid() != 0) return false;
  return private_tmp_detail::in_child(private_tmp_detail::make_namespace, [] { return std::string("ok"); }) == "ok";
}

// In the private namespace: `plant` runs as the other user (umask 0, so what it makes is open to
// all), then `body` runs as the test user (or `as`) with HOME and the XDG folders unset. Returns
// what the child reported: empty when every check held.
inline std::string with_shared_tmp(const std::function<bool()>& plant, const std::function<std::string()>& body,
                                   uid_t as = SharedTmp::kUser) {
  using namespace private_tmp_detail;
  return in_child(make_namespace, [&] {
    const std::string planted = in_child([] { ::umask(0); return become(SharedTmp::kOther); },
                                         [&] { return plant() ? std::string() : std::string("planting failed"); });
    if (!planted.empty()) return planted;
    if (!become(as)) return std::string("cannot become the test user");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) ::unsetenv(name);
    return body();
  });
}

}  // namespace kivo::test
