#include "velmora/poisoned_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace velmora;

TEST(PoisonedMutex, HolderThatFailsLeavesTheMark) {
  PoisonedMutex<int> m(1);
  {
    auto g = m.lock();
    EXPECT_FALSE(g.poisoned());
    *g = 2;
  }
  EXPECT_FALSE(m.is_poisoned());
  try {
    auto g = m.lock();
    *g = 3;
    throw std::runtime_error("failed half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  {
    auto g = m.lock();
    EXPECT_TRUE(g.poisoned());
    EXPECT_EQ(*g, 3);  // the value is still reachable
  }
  m.clear_poison();
  {
    auto g = m.lock();
    g.poison();
  }
  EXPECT_TRUE(m.is_poisoned());
}

TEST(PoisonedMutex, TryLockNeverWaits) {
  PoisonedMutex<int> m(1);
  {
    auto held = m.lock();
    bool got = true;
    std::thread([&] { got = m.try_lock().has_value(); }).join();  // another thread: no waiting
    EXPECT_FALSE(got);
  }
  auto g = m.try_lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, 1);
  g->poison();
  g.reset();
  auto again = m.try_lock();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->poisoned());
}
