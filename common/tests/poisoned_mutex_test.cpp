#include "velmora/poisoned_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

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
