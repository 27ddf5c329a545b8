#include "updater/install_processes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kivo::app_updater {
namespace {

// The relaunched program must get none of this program's descriptors, even one some library
// opened without close-on-exec: a listener carried over would keep it from its port.
TEST(InstallProcesses, AChildInheritsNothingAboveStandardError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // deliberately inheritable
  const std::string probe = "test ! -e /proc/self/fd/" + std::to_string(fds[0]) + " && test ! -e /proc/self/fd/" +
                            std::to_string(fds[1]);
  auto outcome = install_processes().run_and_wait("/bin/sh", {"-c", probe});
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome.value().exit_status, 0);
}

}  // namespace
}  // namespace kivo::app_updater
