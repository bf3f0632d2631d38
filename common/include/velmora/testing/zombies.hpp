#pragma once
// Tests that start processes check that none of their children is left as a
// zombie: `zombie_children()` lists this process's unreaped ended children;
// a test folder registers the check for its whole binary with one line:
//   static auto* const kNoZombies = velmora::testing::add_no_zombies_check();
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "velmora/process.hpp"
#include "velmora/testing/processes.hpp"

namespace velmora::testing {

inline std::vector<pid_t> zombie_children() {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  pid_t self = getpid();
  while (dirent* e = readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    const auto stat = process_stat(pid_t(pid));
    if (stat && stat->ppid == self && stat->state == 'Z') out.push_back(pid_t(pid));
  }
  closedir(d);
  return out;
}

// Fails the run if, once the background reaper is idle, a zombie child is left.
class NoZombies : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_TRUE(velmora::wait_background_reaper_idle(std::chrono::seconds(10)));
    auto zombies = zombie_children();
    EXPECT_TRUE(zombies.empty()) << zombies.size() << " zombie children left, first pid " << zombies.front();
  }
};

inline ::testing::Environment* add_no_zombies_check() {
  return ::testing::AddGlobalTestEnvironment(new NoZombies);
}

}  // namespace velmora::testing
