// The allocator's scavenger period is lengthened in place, once, and only where it looks right.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/linux/allocator_pacing.hpp"

namespace kivo::platform::linux_desktop {
namespace {

TEST(AllocatorPacing, LengthensTheScavengerPeriodOnce) {
  // The desktop program links WebKit; this test loads its script engine the same way, globally.
  void* engine = ::dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (!engine) GTEST_SKIP() << "no WebKit script engine here";
  auto* period = static_cast<double*>(::dlsym(engine, "pas_scavenger_period_in_milliseconds"));
  if (!period) GTEST_SKIP() << "this allocator exposes no period";
  ASSERT_LT(*period, kScavengerPeriodMs);
  EXPECT_TRUE(slow_down_allocator_scavenger());
  EXPECT_EQ(*period, kScavengerPeriodMs);
  EXPECT_FALSE(slow_down_allocator_scavenger()) << "already slow enough";
  *period = -3.0;  // not a period: left alone
  EXPECT_FALSE(slow_down_allocator_scavenger());
  EXPECT_EQ(*period, -3.0);
  *period = 100.0;
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
