// Linked into every test program: the build folders in the environment, and outbound update
// requests kept on this machine. Programs the tests start inherit both.
#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    ::setenv("KIVO_BINARY_DIR", KIVO_TEST_BINARY_DIR, 0);
    ::setenv("KIVO_SOURCE_DIR", KIVO_TEST_SOURCE_DIR, 0);
    ::setenv("KIVO_TEST_LOOPBACK_ONLY", "1", 1);
  }
};

const TestEnvironment environment;

}  // namespace
