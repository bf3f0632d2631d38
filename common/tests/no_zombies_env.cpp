// Every test binary run fails if it leaves a zombie child behind.
#include <gtest/gtest.h>

#include "velmora/process.hpp"
#include "velmora/testing/zombies.hpp"

namespace {

class NoZombies : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_TRUE(velmora::wait_background_reaper_idle(std::chrono::seconds(10)));
    auto zombies = velmora::testing::zombie_children();
    EXPECT_TRUE(zombies.empty()) << zombies.size() << " zombie children left, first pid " << zombies.front();
  }
};

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new NoZombies);

}  // namespace
