// A crashed page is reloaded a few times a minute at most, and again once the minute has passed.
#include <gtest/gtest.h>

#include "platform/linux/page_reloads.hpp"

namespace kivo::platform::linux_desktop {
namespace {

using std::chrono::seconds;

TEST(PageReloads, AllowsAFewReloadsPerMinute) {
  PageReloads reloads;
  const auto t0 = PageReloads::Clock::time_point{} + std::chrono::hours(1);
  struct Case {
    seconds at;
    bool allowed;
  };
  const Case cases[] = {
      {seconds(0), true},   {seconds(5), true},   {seconds(10), true},
      {seconds(11), false},  // a fourth crash within the minute: given up for now
      {seconds(59), false},
      {seconds(60), true},   // the first reload has left the window
      {seconds(61), false},
      {seconds(300), true},  {seconds(301), true}, {seconds(302), true}, {seconds(303), false},
  };
  for (const auto& c : cases) EXPECT_EQ(reloads.allow(t0 + c.at), c.allowed) << "at " << c.at.count() << " s";
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
