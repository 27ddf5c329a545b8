/*
 * Drives Guarded, a value behind a lock, through both ways a holder can let go. fail_while_holding
 * leaves the lock by an exception and gives the poisoning tests their starting state; the
 * accessors must then refuse or fall back. The remaining tests check that handled or unrelated
 * exceptions leave the lock usable and that writers on several threads take turns.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/guarded.hpp"

namespace kivo::support {
namespace {

void fail_while_holding(Guarded<std::string>& g) {
  try {
    // Declared inside the try block, so unwinding destroys the lock before the handler runs; that
    // release is what poisons. The write made before the throw is not rolled back.
    auto l = g.lock();
    *l = "half-written";
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(Guarded, ExceptionWhileHeldPoisonsAndKeepsTheLeftValue) {
  Guarded<std::string> g("Alt+Space");
  EXPECT_FALSE(g.is_poisoned());
  fail_while_holding(g);
  EXPECT_TRUE(g.is_poisoned());
  auto l = g.lock();
  EXPECT_TRUE(l.poisoned());
  EXPECT_EQ(*l, "half-written");
}

TEST(Guarded, PoisonedAccessorsReportTheFixedTextOrTheDefault) {
  Guarded<std::string> g("Alt+E");
  fail_while_holding(g);
  // The value left behind is "half-written", so this result can only be the default passed in.
  EXPECT_EQ(g.get_or("Alt+E"), "Alt+E");
  EXPECT_FALSE(g.get().has_value());
  auto set = g.set("x");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "poisoned lock: another task failed inside");
  bool ran = false;
  auto r = g.with([&](std::string&) {
    ran = true;
    return 1;
  });
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(ran);
}

TEST(Guarded, NormalReleaseAndCaughtExceptionsInsideDoNotPoison) {
  Guarded<int> g(1);
  {
    auto l = g.lock();
    try {
      throw std::runtime_error("handled inside");
    } catch (...) {
    }
    *l = 2;
  }
  EXPECT_FALSE(g.is_poisoned());
  EXPECT_EQ(*g.with([](int& v) { return v; }), 2);
}

TEST(Guarded, LockTakenDuringUnwindingOfAnotherExceptionDoesNotPoison) {
  // A destructor that locks while an unrelated exception unwinds must not mark the mutex failed.
  Guarded<int> g(0);
  struct Toucher {
    Guarded<int>* g;
    // The exception is already in flight both when this lock is taken and when it is released, so
    // an uncaught exception alone must not count as the holder's failure.
    ~Toucher() { *g->lock() = 5; }
  };
  try {
    Toucher t{&g};
    throw std::runtime_error("unrelated");
  } catch (...) {
  }
  EXPECT_FALSE(g.is_poisoned());
  EXPECT_EQ(g.get_or(-1), 5);
}

TEST(Guarded, SerialisesConcurrentWriters) {
  Guarded<int> g(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) (void)g.with([](int& v) { ++v; });
    });
  for (auto& t : threads) t.join();
  // Eight threads add 1000 each; one lost update would give less than 8000.
  EXPECT_EQ(g.get_or(0), 8000);
}

}  // namespace
}  // namespace kivo::support
