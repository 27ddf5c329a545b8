// When a page that is not loaded is loaded again: a load that never ends, a failed one, a web process
// that ended; the wait doubles with each reload up to its cap and starts over once a load finishes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/page_load_deadline.hpp"

namespace kivo::platform::linux_desktop {
namespace {

using std::chrono::seconds;

enum class Event { Unloaded, Started, Failed, Finished, Reloading };

struct Step {
  int at;
  Event event;
  int due;  // seconds, -1: not due
};

void run(const char* name, const std::vector<Step>& steps) {
  PageLoadDeadline deadline;
  const auto t0 = PageLoadDeadline::Clock::time_point{} + std::chrono::hours(1);
  for (const auto& s : steps) {
    const auto now = t0 + seconds(s.at);
    switch (s.event) {
      case Event::Unloaded: deadline.unloaded(now); break;
      case Event::Started: deadline.started(now); break;
      case Event::Failed: deadline.failed(now); break;
      case Event::Finished: deadline.finished(); break;
      case Event::Reloading: deadline.reloading(now); break;
    }
    const auto due = deadline.due();
    const int got = due ? static_cast<int>(std::chrono::duration_cast<seconds>(*due - t0).count()) : -1;
    EXPECT_EQ(got, s.due) << name << ": after the step at " << s.at << " s";
  }
}

TEST(PageLoadDeadline, LoadsAPageThatIsNotThereAgainWithGrowingPatience) {
  run("a load that ends in time", {{0, Event::Unloaded, 30}, {1, Event::Started, 31}, {20, Event::Finished, -1}});
  run("a new view whose load never ends",
      {{0, Event::Unloaded, 30}, {1, Event::Started, 31}, {31, Event::Reloading, 91}, {32, Event::Started, 92},
       {92, Event::Reloading, 212}, {212, Event::Reloading, 452}, {452, Event::Reloading, 932},
       // capped at eight minutes
       {932, Event::Reloading, 1412}, {1412, Event::Reloading, 1892}});
  run("a failed load, whose end follows its failure",
      {{0, Event::Started, 30}, {2, Event::Failed, 32}, {2, Event::Finished, 32}, {32, Event::Reloading, 92},
       {33, Event::Started, 93}, {40, Event::Finished, -1},
       // a finished load brings the first patience back
       {100, Event::Started, 130}, {101, Event::Finished, -1}});
  run("a web process that ended under a loaded page",
      {{0, Event::Started, 30}, {5, Event::Finished, -1}, {300, Event::Unloaded, 330},
       // a crash reload began at once: it has the patience from its start
       {300, Event::Started, 330}, {310, Event::Finished, -1},
       // its budget spent, nothing reloaded it: loaded again once the patience has passed
       {400, Event::Unloaded, 430}, {430, Event::Reloading, 490}, {431, Event::Started, 491},
       {440, Event::Finished, -1}});
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
