// The web processes inherit how to paint and run scripts from the program's environment: CPU
// painting and the baseline JIT unless the session chose otherwise, and compositing mode always.
#include <gtest/gtest.h>

#include <glib.h>

#include <optional>
#include <string>

#include "platform/linux/rendering_environment.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kOptimizingJit = "JSC_useDFGJIT";

std::optional<std::string> env(const char* key) {
  const char* value = g_getenv(key);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Puts a variable back as it was, whatever the test did to it.
struct KeptVariable {
  explicit KeptVariable(const char* key) : key(key), before(env(key)) {}
  ~KeptVariable() {
    if (before) g_setenv(key, before->c_str(), TRUE);
    else g_unsetenv(key);
  }
  const char* key;
  std::optional<std::string> before;
};

TEST(RenderingEnvironment, PaintsOnTheCpuAndKeepsToTheBaselineJitUnlessTheSessionChose) {
  KeptVariable cpu(kCpuPainting), compositing(kNoCompositing), jit(kOptimizingJit);
  struct Case {
    std::optional<std::string> session;
    std::string painted;
  };
  for (const Case& c : {Case{std::nullopt, "1"}, Case{"0", "0"}, Case{"1", "1"}}) {
    if (c.session) g_setenv(kCpuPainting, c.session->c_str(), TRUE);
    else g_unsetenv(kCpuPainting);
    if (c.session) g_setenv(kOptimizingJit, c.session->c_str(), TRUE);
    else g_unsetenv(kOptimizingJit);
    g_setenv(kNoCompositing, "1", TRUE);
    apply_rendering_environment();
    EXPECT_EQ(env(kCpuPainting), c.painted) << "session value: " << c.session.value_or("(unset)");
    EXPECT_EQ(env(kNoCompositing), std::nullopt);
    EXPECT_EQ(env(kOptimizingJit), c.session.value_or("false"));
  }
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
