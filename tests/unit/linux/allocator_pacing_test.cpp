// The allocator's scavenger period is lengthened in place, once, and only where it looks right;
// large C blocks keep mappings of their own after one has been freed.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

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

// Through a volatile pointer, so the compiler cannot drop an allocation that is freed unused.
void* (*volatile allocate)(std::size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

void* filled(std::size_t bytes) {
  void* block = allocate(bytes);
  if (block) std::memset(block, 1, bytes);
  return block;
}

TEST(AllocatorPacing, LargeBlocksStayInTheirOwnMappingsAfterOneIsFreed) {
  // Freeing a mapped 8 MB block makes glibc serve blocks up to that size from the heap.
  release(filled(8u << 20));
  ASSERT_TRUE(give_large_blocks_own_mappings());
  const auto before = ::mallinfo2();
  void* sheet = filled(2u << 20);
  const auto during = ::mallinfo2();
  EXPECT_EQ(during.hblks, before.hblks + 1) << "a 2 MB block went into the heap";
  release(sheet);
  EXPECT_EQ(::mallinfo2().hblkhd, before.hblkhd) << "a freed block stays mapped";
  void* small = filled(kOwnMappingBytes / 4);
  EXPECT_EQ(::mallinfo2().hblks, before.hblks) << "small blocks stay in the heap";
  release(small);
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
